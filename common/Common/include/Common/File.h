/*
 * Gives callers a file's path, size, details and byte stream through one interface, whose
 * implementation here holds nothing but the path, so no open descriptor is kept in the object
 * itself.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>

#include "Common/Stream.h"

namespace cmn {

struct FileInfo {
    std::uint64_t size = 0;
    std::int64_t creationTime = 0;
    std::uint64_t reserved1 = 0;
    std::int64_t modificationTime = 0;
    std::uint64_t reserved2 = 0;
    bool flag1 = false;
    bool flag2 = false;
    bool flag3 = false;
    // Starts true, unlike the other flags, so code filling a FileInfo must clear it explicitly.
    bool flag4 = true;
};

// A file known by its path.
class IFile {
public:
    // Virtual, so an FSFile may be destroyed through an IFile pointer.
    virtual ~IFile() = default;
    virtual boost::filesystem::path GetPath() const = 0;
    virtual std::u16string GetPathString() const = 0;  // the path as UTF-16
    virtual std::uint64_t GetSize() const = 0;
    virtual std::shared_ptr<IStream> Open() = 0;
    // May come back empty, so test the result before reading its fields.
    virtual std::optional<FileInfo> GetInfo() const = 0;
    virtual bool Reserved(const std::array<std::uint8_t, 16>& value) = 0;
};

class FSFile : public IFile {
public:
    // Only stores the path; a missing file goes unnoticed here.
    explicit FSFile(boost::filesystem::path path) : path(std::move(path)) {}

    boost::filesystem::path GetPath() const override { return path; }
    std::u16string GetPathString() const override;
    std::uint64_t GetSize() const override;
    std::shared_ptr<IStream> Open() override;
    std::optional<FileInfo> GetInfo() const override;
    // Ignores the 16 bytes and answers true for any value.
    bool Reserved(const std::array<std::uint8_t, 16>&) override { return true; }

private:
    boost::filesystem::path path;
};

}  // namespace cmn
