#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/File.h"
#include "ContentProvider/IContentProvider.h"
#include "ContentProvider/MsoXmlFileRule.h"

namespace cntpvdr {

class IContentResolver {
public:
    virtual ~IContentResolver() = default;
    // The provider chain for the file, or empty when its extension has no reader.
    virtual std::shared_ptr<IContentProvider> getProvider(const std::shared_ptr<cmn::IFile>& file) = 0;
};

namespace impl {

using ProviderFactory = std::function<std::shared_ptr<IContentProvider>(std::shared_ptr<cmn::IFile>)>;

struct ProviderInfo {
    ProviderFactory factory;
    std::vector<MsoXmlFileRule> rules;
};

using ProviderRegistryMap = std::map<std::string, ProviderInfo>;

// The extension registry: built once on first use, read-only afterwards. Keys are lower-case
// extensions with their dot.
const ProviderRegistryMap& ProviderRegistry();
ProviderRegistryMap InitProviderRegistry();

// The row for the path's extension (ASCII letters lower-cased), or null.
const ProviderInfo* FindProviderInfo(const boost::filesystem::path& path);

class ContentResolver : public IContentResolver {
public:
    std::shared_ptr<IContentProvider> getProvider(const std::shared_ptr<cmn::IFile>& file) override;
};

// Factories, one per reader, each defined beside its reader.
std::shared_ptr<IContentProvider> CreateTextProvider(std::shared_ptr<cmn::IFile> file);
std::shared_ptr<IContentProvider> CreateCsvProvider(std::shared_ptr<cmn::IFile> file);
std::shared_ptr<IContentProvider> CreatePdfProvider(std::shared_ptr<cmn::IFile> file);
std::shared_ptr<IContentProvider> CreateWordProvider(std::shared_ptr<cmn::IFile> file);
std::shared_ptr<IContentProvider> CreateExcelProvider(std::shared_ptr<cmn::IFile> file);
std::shared_ptr<IContentProvider> CreatePptProvider(std::shared_ptr<cmn::IFile> file);
std::shared_ptr<IContentProvider> CreateWpdProvider(std::shared_ptr<cmn::IFile> file);
std::shared_ptr<IContentProvider> CreateWordstarProvider(std::shared_ptr<cmn::IFile> file);
std::shared_ptr<IContentProvider> CreateMsoXmlProvider(std::shared_ptr<cmn::IFile> file);

}  // namespace impl
}  // namespace cntpvdr
