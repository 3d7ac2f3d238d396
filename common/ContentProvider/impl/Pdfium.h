#pragma once
// The part of PDFium's public C interface that the PDF reader uses. The library we link ships without
// headers, so these declarations follow PDFium's fpdfview.h and fpdf_text.h.

extern "C" {

typedef struct fpdf_document_t__* FPDF_DOCUMENT;
typedef struct fpdf_page_t__* FPDF_PAGE;
typedef struct fpdf_textpage_t__* FPDF_TEXTPAGE;

// Version 2 of the library configuration.
typedef struct FPDF_LIBRARY_CONFIG_ {
    int version;
    const char** m_pUserFontPaths;
    void* m_pIsolate;
    unsigned int m_v8EmbedderSlot;
} FPDF_LIBRARY_CONFIG;

// A document PDFium reads through a callback: m_GetBlock returns non-zero when it filled pBuf with
// size bytes from position.
typedef struct FPDF_FILEACCESS_ {
    unsigned long m_FileLen;
    int (*m_GetBlock)(void* param, unsigned long position, unsigned char* pBuf, unsigned long size);
    void* m_Param;
} FPDF_FILEACCESS;

void FPDF_InitLibraryWithConfig(const FPDF_LIBRARY_CONFIG* config);
FPDF_DOCUMENT FPDF_LoadCustomDocument(FPDF_FILEACCESS* pFileAccess, const char* password);
int FPDF_GetPageCount(FPDF_DOCUMENT document);
FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
void FPDF_ClosePage(FPDF_PAGE page);
void FPDF_CloseDocument(FPDF_DOCUMENT document);

FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page);
int FPDFText_CountChars(FPDF_TEXTPAGE text_page);
// Writes up to count characters from start as UTF-16 units plus a terminating 0 unit into result,
// which must hold count + 1 units; returns the number of units written, the terminator included.
int FPDFText_GetText(FPDF_TEXTPAGE text_page, int start_index, int count, unsigned short* result);
void FPDFText_ClosePage(FPDF_TEXTPAGE text_page);

}  // extern "C"
