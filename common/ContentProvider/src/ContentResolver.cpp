#include "ContentProvider/ContentResolver.h"

#include "Common/PathText.h"
#include "MsoXmlRules.h"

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
        {".docx", {CreateMsoXmlProvider, DocxFileRules}},
        {".docm", {CreateMsoXmlProvider, DocxFileRules}},
        {".dotx", {CreateMsoXmlProvider, DocxFileRules}},
        {".dotm", {CreateMsoXmlProvider, DocxFileRules}},
        {".xlsx", {CreateMsoXmlProvider, XlsxFileRules}},
        {".xlsm", {CreateMsoXmlProvider, XlsxFileRules}},
        {".xltx", {CreateMsoXmlProvider, XlsxFileRules}},
        {".xltm", {CreateMsoXmlProvider, XlsxFileRules}},
        {".pptx", {CreateMsoXmlProvider, PptxFileRules}},
        {".pptm", {CreateMsoXmlProvider, PptxFileRules}},
        {".potx", {CreateMsoXmlProvider, PptxFileRules}},
        {".potm", {CreateMsoXmlProvider, PptxFileRules}},
        {".ppsx", {CreateMsoXmlProvider, PptxFileRules}},
        {".ppsm", {CreateMsoXmlProvider, PptxFileRules}},
        {".odt", {CreateMsoXmlProvider, OdtFileRules}},
        {".fodt", {CreateMsoXmlProvider, OdtFileRules}},
        {".ods", {CreateMsoXmlProvider, OdsFileRules}},
        {".fods", {CreateMsoXmlProvider, OdsFileRules}},
        {".odp", {CreateMsoXmlProvider, OdpFileRules}},
        {".fodp", {CreateMsoXmlProvider, OdpFileRules}},
        {".odf", {CreateMsoXmlProvider, OdtFileRules}},
        {".fodf", {CreateMsoXmlProvider, OdtFileRules}},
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
    const std::string extension = cmn::AsciiLower(cmn::PathExtension(path));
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
