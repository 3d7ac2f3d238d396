#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "Common/File.h"
#include "ContentProvider/EncryptionCheckProvider.h"
#include "ContentProvider/IContentProvider.h"

namespace cntpvdr {

// Adds the file's stem to the text.
class FileNameProvider : public IContentProvider {
public:
    explicit FileNameProvider(std::shared_ptr<cmn::IFile> file) : file(std::move(file)) {}
    void getTextContent(std::string& text) override;

private:
    std::shared_ptr<cmn::IFile> file;
};

// Collapses every run of spaces (0x20 only) into one.
class NormalizationProvider : public IContentProvider {
public:
    void getTextContent(std::string& text) override;
};

namespace detail {
template <typename T>
T MakeMember(const std::shared_ptr<cmn::IFile>& file) {
    if constexpr (std::is_constructible_v<T, std::shared_ptr<cmn::IFile>>)
        return T(file);
    else
        return T();
}
}  // namespace detail

// The fixed chain of four providers, run in order on one text.
template <typename A, typename B, typename C, typename D>
class Composer : public IContentProvider {
public:
    explicit Composer(const std::shared_ptr<cmn::IFile>& file)
        : a(detail::MakeMember<A>(file)), b(detail::MakeMember<B>(file)), c(detail::MakeMember<C>(file)),
          d(detail::MakeMember<D>(file)) {}

    void getTextContent(std::string& text) override {
        a.getTextContent(text);
        b.getTextContent(text);
        c.getTextContent(text);
        d.getTextContent(text);
    }

private:
    A a;
    B b;
    C c;
    D d;
};

// The chain every registry factory makes around its reader.
template <typename Reader>
std::shared_ptr<IContentProvider> MakeReaderChain(std::shared_ptr<cmn::IFile> file) {
    return std::make_shared<Composer<EncryptionCheckProvider, FileNameProvider, Reader, NormalizationProvider>>(file);
}

}  // namespace cntpvdr
