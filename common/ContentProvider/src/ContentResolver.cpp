#include "ContentProvider/ContentResolver.h"

#include "Common/PathText.h"

namespace cntpvdr::impl {

ProviderRegistryMap InitProviderRegistry() {
    const std::pair<const char*, ProviderInfo> rows[] = {
        {".txt", {CreateTextProvider, {}}},
        {".csv", {CreateCsvProvider, {}}},
        {".pdf", {CreatePdfProvider, {}}},
        {".doc", {CreateWordProvider, {}}},
        {".dot", {CreateWordProvider, {}}},
        {".xls", {CreateExcelProvider, {}}},
        {".xlt", {CreateExcelProvider, {}}},
        {".ppt", {CreatePptProvider, {}}},
        {".pot", {CreatePptProvider, {}}},
        {".pps", {CreatePptProvider, {}}},
        {".wpd", {CreateWpdProvider, {}}},
        {".wsd", {CreateWordstarProvider, {}}},
        {".xy", {CreateWordstarProvider, {}}},
    };
    ProviderRegistryMap registry;
    for (const auto& [extension, info] : rows) registry.emplace(extension, info);
    return registry;
}

const ProviderRegistryMap& ProviderRegistry() {
    // Built on first use, so the rule tables it copies already exist whatever the static order.
    static const ProviderRegistryMap registry = InitProviderRegistry();
    return registry;
}

const ProviderInfo* FindProviderInfo(const boost::filesystem::path& path) {
    std::string extension = cmn::PathExtension(path);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const ProviderRegistryMap& registry = ProviderRegistry();
    const auto it = registry.find(extension);
    return it == registry.end() ? nullptr : &it->second;
}

std::shared_ptr<IContentProvider> ContentResolver::getProvider(const std::shared_ptr<cmn::IFile>& file) {
    if (!file) return {};
    const ProviderInfo* info = FindProviderInfo(file->GetPath());
    if (!info) return {};
    return info->factory(file);
}

}  // namespace cntpvdr::impl
