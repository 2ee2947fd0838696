/*
 * Declares the opaque handle types, C structs and integer constants the program passes to PDFium,
 * and one X-list naming each bound export with its return type and parameters. The Api struct
 * expands that list into one function pointer per export, and load_once in pdfium_document.cpp
 * expands the same list to fill each pointer with dlsym, so adding an export means adding one X
 * entry. Handles are pointers to distinct never-defined structs, so passing a Page where a
 * Document is wanted does not compile. Nothing checks these signatures against the library, so
 * every struct, value and parameter list here must match PDFium's C declarations exactly.
 */
#pragma once
// The PDFium functions the program calls, bound by name from the library
// loaded at run time. Declarations follow PDFium's documented C signatures.
// Include only from .cpp files that talk to PDFium.
#include <cstdint>

namespace velk::pdfium {

using Document = struct DocumentT*;
using Page = struct PageT*;
using Bitmap = struct BitmapT*;
using FormHandle = struct FormHandleT*;
using Annotation = struct AnnotationT*;
using TextPage = struct TextPageT*;
using PageObject = struct PageObjectT*;
using Font = struct FontT*;
using SearchHandle = struct SearchT*;
using ClipPath = struct ClipPathT*;
using PathSegment = struct PathSegmentT*;
using Bool = int;
using Dword = unsigned long;
using WChar = unsigned short;

// Read access for documents loaded block by block.
struct FileAccess {
  // Total length in bytes that get_block serves: the file's st_size in PdfiumDoc::open, the viewed
  // bytes' size in MemoryFile.
  unsigned long file_len;
  // Fills buf with size bytes starting at position and answers non-zero only if all of them were
  // read; read_block and read_memory_block both answer 0 on a short or out-of-range read rather
  // than hand back part of a block.
  int (*get_block)(void* param, unsigned long position, unsigned char* buf, unsigned long size);
  // Handed back unchanged as get_block's first argument: read_block keeps a file descriptor in it,
  // cast through intptr_t, and read_memory_block a pointer to a string_view.
  void* param;
};

// Sink for saved documents; write_block answers non-zero on success.
struct FileWrite {
  // Set to 1 by both senders in pdfium_document.cpp before the struct goes to FPDF_SaveAsCopy.
  int version;
  // Receives the struct itself, so a type deriving from FileWrite, such as FileSink or save_bytes'
  // Sink, can static_cast it back to reach its own fields; both senders write all size bytes
  // before answering 1 and answer 0 on any failure.
  int (*write_block)(FileWrite* self, const void* data, unsigned long size);
};

// The form-fill environment's callbacks. All are optional and left null: the
// program draws and reads forms but never runs their actions.
struct FormFillInfo {
  int version = 1;
  // Zero-initialised, so every one of the 48 pointer slots after version is null. PdfiumDoc::open
  // passes this struct to FPDFDOC_InitFormFillEnvironment and keeps it in the document's state for
  // as long as the form handle lives.
  void* callbacks[48] = {};
};

// Rectangle in page coordinates, in left, top, right, bottom order as FPDF_GetPageBoundingBox,
// FPDFText_GetLooseCharBox and FPDFAnnot_GetRect fill it. FPDFPage_GetMediaBox and the box setters
// instead take separate floats in left, bottom, right, top order, so the two orders must not be
// mixed up by position.
struct RectF {
  float left, top, right, bottom;
};

// Affine transform in PDF's a b c d e f order: a point (x, y) maps to (a x + c y + e, b x + d y +
// f). The identity is 1 0 0 1 0 0, and e and f alone move an object, as in FPDFPageObj_Transform's
// last two arguments.
struct Matrix {
  float a, b, c, d, e, f;
};

// Four corners of a possibly rotated box, as FPDFPageObj_GetRotatedBounds reports them; unlike
// RectF it keeps a tilted object's outline rather than an axis-aligned extent.
struct QuadPointsF {
  float x1, y1, x2, y2, x3, y3, x4, y4;
};

// Written whole by FPDFImageObj_GetImageMetadata, so the fields must keep this order and these
// types.
struct ImageMetadata {
  unsigned int width, height;
  float horizontal_dpi, vertical_dpi;
  unsigned int bits_per_pixel;
  // Compared against the kColorspace constants below.
  int colorspace;
  int marked_content_id;
};

// Colour space families of ImageMetadata; a stencil mask has none.
inline constexpr int kColorspaceUnknown = 0;
inline constexpr int kColorspaceDeviceGray = 1;
inline constexpr int kColorspaceDeviceRgb = 2;

// Error codes of FPDF_GetLastError.
inline constexpr unsigned long kErrSuccess = 0;
// Has no case of its own in pdfium_error_text, so it reads as unknown error through the default
// branch.
inline constexpr unsigned long kErrUnknown = 1;
// PdfiumDoc::open also passes this code itself when open, fstat or the regular-file check fails,
// with the system's text as the detail.
inline constexpr unsigned long kErrFile = 2;
inline constexpr unsigned long kErrFormat = 3;
// The only code pdfium_error_message turns into password_protected_error instead of a could not
// open the PDF message.
inline constexpr unsigned long kErrPassword = 4;
inline constexpr unsigned long kErrSecurity = 5;
inline constexpr unsigned long kErrPage = 6;

// Bitmap formats.
inline constexpr int kBitmapGray = 1;
inline constexpr int kBitmapBgr = 2;
// Four bytes per pixel, the fourth unused.
inline constexpr int kBitmapBgrx = 3;
// The only format render_page asks for; render_page also checks that FPDFBitmap_GetFormat reports
// this value back before it trusts the pixels.
inline constexpr int kBitmapBgra = 4;

// Render flags: draw annotations, and write bytes in R, G, B, A order.
inline constexpr int kRenderAnnotations = 0x01;
// render_page combines this with kRenderAnnotations, so its kBitmapBgra buffer ends up holding R,
// G, B, A bytes.
inline constexpr int kRenderReverseByteOrder = 0x10;

// Form types of FPDF_GetFormType.
inline constexpr int kFormNone = 0;

// Annotation subtypes.
inline constexpr int kAnnotWidget = 20;
// Widgets of an XFA form come back from FPDFAnnot_GetSubtype with this value instead of
// kAnnotWidget.
inline constexpr int kAnnotXfaWidget = 27;

// Form field types of FPDFAnnot_GetFormFieldType (XFA kinds follow from 8).
inline constexpr int kFieldPushButton = 1;
inline constexpr int kFieldCheckBox = 2;
inline constexpr int kFieldRadioButton = 3;
inline constexpr int kFieldComboBox = 4;
inline constexpr int kFieldListBox = 5;
inline constexpr int kFieldTextField = 6;
inline constexpr int kFieldSignature = 7;
// The XFA values run on from 8 with gaps; only the kinds named here have constants.
inline constexpr int kFieldXfaCheckBox = 9;
inline constexpr int kFieldXfaComboBox = 10;
inline constexpr int kFieldXfaListBox = 12;
inline constexpr int kFieldXfaTextField = 15;

// Object types of FPDFAnnot_GetValueType.
inline constexpr int kObjectString = 3;
inline constexpr int kObjectName = 4;

// Page object types.
inline constexpr int kPageObjImage = 3;
// A form object holds its own list of page objects, reached through FPDFFormObj_CountObjects and
// FPDFFormObj_GetObject.
inline constexpr int kPageObjForm = 5;

// Font types of FPDFText_LoadFont.
inline constexpr int kFontTrueType = 2;

// Fill modes of FPDFPath_SetDrawMode.
inline constexpr int kFillNone = 0;
// The same values come back in fill_mode from FPDFPath_GetDrawMode; kFillNone with stroke set
// draws an outline only.
inline constexpr int kFillWinding = 2;

// X-list of every bound export: name, return type, parameter list.
#define VELK_PDFIUM_FUNCTIONS(X)                                                                                     \
  X(FPDF_InitLibrary, void, ())                                                                                      \
  X(FPDF_GetLastError, unsigned long, ())                                                                            \
  X(FPDF_LoadCustomDocument, Document, (FileAccess*, const char* password))                                          \
  X(FPDF_CloseDocument, void, (Document))                                                                            \
  X(FPDF_GetPageCount, int, (Document))                                                                              \
  X(FPDF_LoadPage, Page, (Document, int index))                                                                      \
  X(FPDF_ClosePage, void, (Page))                                                                                    \
  X(FPDF_GetPageWidthF, float, (Page))                                                                               \
  X(FPDF_GetPageHeightF, float, (Page))                                                                              \
  X(FPDF_RenderPageBitmap, void, (Bitmap, Page, int x, int y, int w, int h, int rotate, int flags))                  \
  X(FPDF_SaveAsCopy, Bool, (Document, FileWrite*, Dword flags))                                                      \
  X(FPDF_GetFormType, int, (Document))                                                                               \
  X(FPDF_FFLDraw, void, (FormHandle, Bitmap, Page, int x, int y, int w, int h, int rotate, int flags))               \
  X(FPDFDOC_InitFormFillEnvironment, FormHandle, (Document, FormFillInfo*))                                          \
  X(FPDFDOC_ExitFormFillEnvironment, void, (FormHandle))                                                             \
  X(FORM_OnAfterLoadPage, void, (Page, FormHandle))                                                                  \
  X(FORM_OnBeforeClosePage, void, (Page, FormHandle))                                                                \
  X(FPDFBitmap_Create, Bitmap, (int w, int h, int alpha))                                                            \
  X(FPDFBitmap_CreateEx, Bitmap, (int w, int h, int format, void* first_scan, int stride))                           \
  X(FPDFBitmap_FillRect, Bool, (Bitmap, int left, int top, int w, int h, Dword color))                               \
  X(FPDFBitmap_GetWidth, int, (Bitmap))                                                                              \
  X(FPDFBitmap_GetHeight, int, (Bitmap))                                                                             \
  X(FPDFBitmap_GetStride, int, (Bitmap))                                                                             \
  X(FPDFBitmap_GetFormat, int, (Bitmap))                                                                             \
  X(FPDFBitmap_GetBuffer, void*, (Bitmap))                                                                           \
  X(FPDFBitmap_Destroy, void, (Bitmap))                                                                              \
  X(FPDFFont_Close, void, (Font))                                                                                    \
  X(FPDFPage_GenerateContent, Bool, (Page))                                                                          \
  X(FPDFPage_GetMediaBox, Bool, (Page, float* left, float* bottom, float* right, float* top))                        \
  X(FPDF_GetPageBoundingBox, Bool, (Page, RectF*))                                                                   \
  X(FPDFPage_SetMediaBox, void, (Page, float left, float bottom, float right, float top))                            \
  X(FPDFPage_SetCropBox, void, (Page, float left, float bottom, float right, float top))                             \
  X(FPDFPage_CountObjects, int, (Page))                                                                              \
  X(FPDFPage_GetObject, PageObject, (Page, int index))                                                               \
  X(FPDFPageObj_GetType, int, (PageObject))                                                                          \
  X(FPDFPageObj_GetRotatedBounds, Bool, (PageObject, QuadPointsF*))                                                  \
  X(FPDFImageObj_GetBitmap, Bitmap, (PageObject))                                                                    \
  X(FPDFImageObj_GetRenderedBitmap, Bitmap, (Document, Page, PageObject))                                            \
  X(FPDFPageObj_GetMatrix, Bool, (PageObject, Matrix*))                                                              \
  X(FPDFPageObj_SetMatrix, Bool, (PageObject, const Matrix*))                                                        \
  X(FPDFImageObj_SetBitmap, Bool, (Page * pages, int count, PageObject, Bitmap))                                     \
  X(FPDFImageObj_GetImageDataRaw, unsigned long, (PageObject, void* buf, unsigned long buflen))                      \
  X(FPDFImageObj_GetImageMetadata, Bool, (PageObject, Page, ImageMetadata*))                                         \
  X(FPDFImageObj_GetImageFilterCount, int, (PageObject))                                                             \
  X(FPDFImageObj_GetImageFilter, unsigned long, (PageObject, int index, void* buf, unsigned long buflen))            \
  X(FPDFText_LoadPage, TextPage, (Page))                                                                             \
  X(FPDFText_ClosePage, void, (TextPage))                                                                            \
  X(FPDFText_CountChars, int, (TextPage))                                                                            \
  X(FPDFText_GetUnicode, unsigned int, (TextPage, int index))                                                        \
  X(FPDFText_GetLooseCharBox, Bool, (TextPage, int index, RectF*))                                                   \
  X(FPDFText_GetCharAngle, float, (TextPage, int index))                                                             \
  X(FPDFText_IsGenerated, int, (TextPage, int index))                                                                \
  X(FPDFText_GetFontSize, double, (TextPage, int index))                                                             \
  X(FPDFText_GetMatrix, Bool, (TextPage, int index, Matrix*))                                                        \
  X(FPDFText_GetTextObject, PageObject, (TextPage, int index))                                                       \
  X(FPDFTextObj_GetFont, Font, (PageObject))                                                                         \
  X(FPDFFont_GetGlyphWidth, Bool, (Font, uint32_t glyph, float font_size, float* width))                             \
  X(FPDFFont_GetAscent, Bool, (Font, float font_size, float* ascent))                                                \
  X(FPDFFont_GetDescent, Bool, (Font, float font_size, float* descent))                                              \
  X(FPDFText_GetCharOrigin, Bool, (TextPage, int index, double* x, double* y))                                       \
  X(FPDFPageObj_GetClipPath, ClipPath, (PageObject))                                                                 \
  X(FPDFClipPath_CountPaths, int, (ClipPath))                                                                        \
  X(FPDFClipPath_CountPathSegments, int, (ClipPath, int path_index))                                                 \
  X(FPDFClipPath_GetPathSegment, PathSegment, (ClipPath, int path_index, int segment_index))                         \
  X(FPDFPathSegment_GetPoint, Bool, (PathSegment, float* x, float* y))                                               \
  X(FPDFPathSegment_GetType, int, (PathSegment))                                                                     \
  X(FPDFPathSegment_GetClose, Bool, (PathSegment))                                                                   \
  X(FPDFPath_CountSegments, int, (PageObject))                                                                       \
  X(FPDFPath_GetPathSegment, PathSegment, (PageObject, int index))                                                   \
  X(FPDFPath_GetDrawMode, Bool, (PageObject, int* fill_mode, Bool* stroke))                                          \
  X(FPDFPageObj_GetStrokeColor, Bool, (PageObject, unsigned int* r, unsigned int* g, unsigned int* b, unsigned int* a)) \
  X(FPDFPageObj_GetFillColor, Bool, (PageObject, unsigned int* r, unsigned int* g, unsigned int* b, unsigned int* a)) \
  X(FPDFFormObj_CountObjects, int, (PageObject))                                                                     \
  X(FPDFFormObj_GetObject, PageObject, (PageObject, unsigned long index))                                            \
  X(FPDFText_GetBoundedText, int,                                                                                    \
    (TextPage, double left, double top, double right, double bottom, unsigned short* buf, int buflen))               \
  X(FPDFPage_GetAnnotCount, int, (Page))                                                                             \
  X(FPDFPage_GetAnnot, Annotation, (Page, int index))                                                                \
  X(FPDFPage_CloseAnnot, void, (Annotation))                                                                         \
  X(FPDFAnnot_GetSubtype, int, (Annotation))                                                                         \
  X(FPDFAnnot_HasKey, Bool, (Annotation, const char* key))                                                           \
  X(FPDFAnnot_GetValueType, int, (Annotation, const char* key))                                                      \
  X(FPDFAnnot_GetStringValue, unsigned long, (Annotation, const char* key, WChar* buf, unsigned long buflen))         \
  X(FPDFAnnot_GetFormFieldName, unsigned long, (FormHandle, Annotation, WChar* buf, unsigned long buflen))           \
  X(FPDFAnnot_GetFormFieldType, int, (FormHandle, Annotation))                                                       \
  X(FPDFAnnot_GetFormFieldFlags, int, (FormHandle, Annotation))                                                      \
  X(FPDFAnnot_GetFormFieldValue, unsigned long, (FormHandle, Annotation, WChar* buf, unsigned long buflen))          \
  X(FPDFAnnot_GetFormFieldExportValue, unsigned long, (FormHandle, Annotation, WChar* buf, unsigned long buflen))    \
  X(FPDFAnnot_IsChecked, Bool, (FormHandle, Annotation))                                                             \
  X(FPDFAnnot_GetOptionCount, int, (FormHandle, Annotation))                                                         \
  X(FPDFAnnot_GetOptionLabel, unsigned long, (FormHandle, Annotation, int index, WChar* buf, unsigned long buflen))   \
  X(FPDFAnnot_IsOptionSelected, Bool, (FormHandle, Annotation, int index))                                         \
  X(FPDFAnnot_SetStringValue, Bool, (Annotation, const char* key, const WChar* value))                              \
  X(FPDFAnnot_GetRect, Bool, (Annotation, RectF*))                                                                   \
  X(FPDFPage_GetRotation, int, (Page))                                                                               \
  X(FPDF_PageToDevice, Bool,                                                                                         \
    (Page, int start_x, int start_y, int size_x, int size_y, int rotate, double page_x, double page_y, int* device_x, \
     int* device_y))                                                                                                 \
  X(FPDF_CreateNewDocument, Document, ())                                                                            \
  X(FPDFPage_New, Page, (Document, int index, double width, double height))                                          \
  X(FPDF_ImportPagesByIndex, Bool, (Document dest, Document src, const int* indices, unsigned long length, int index)) \
  X(FPDFPage_InsertObject, void, (Page, PageObject))                                                                 \
  X(FPDFPageObj_Destroy, void, (PageObject))                                                                         \
  X(FPDFPageObj_Transform, void, (PageObject, double a, double b, double c, double d, double e, double f))          \
  X(FPDFPageObj_SetFillColor, Bool, (PageObject, unsigned int r, unsigned int g, unsigned int b, unsigned int a))   \
  X(FPDFPageObj_SetStrokeColor, Bool, (PageObject, unsigned int r, unsigned int g, unsigned int b, unsigned int a)) \
  X(FPDFPageObj_SetStrokeWidth, Bool, (PageObject, float width))                                                     \
  X(FPDFPageObj_NewImageObj, PageObject, (Document))                                                                 \
  X(FPDFImageObj_LoadJpegFileInline, Bool, (Page * pages, int count, PageObject, FileAccess*))                      \
  X(FPDFPageObj_CreateNewPath, PageObject, (float x, float y))                                                       \
  X(FPDFPath_MoveTo, Bool, (PageObject, float x, float y))                                                           \
  X(FPDFPath_LineTo, Bool, (PageObject, float x, float y))                                                           \
  X(FPDFPath_BezierTo, Bool, (PageObject, float x1, float y1, float x2, float y2, float x3, float y3))               \
  X(FPDFPath_Close, Bool, (PageObject))                                                                              \
  X(FPDFPath_SetDrawMode, Bool, (PageObject, int fill_mode, Bool stroke))                                            \
  X(FPDFText_LoadStandardFont, Font, (Document, const char* name))                                                   \
  X(FPDFText_LoadFont, Font, (Document, const uint8_t* data, uint32_t size, int font_type, Bool cid))                \
  X(FPDFPageObj_CreateTextObj, PageObject, (Document, Font, float size))                                             \
  X(FPDFText_SetText, Bool, (PageObject, const WChar* text))                                                         \
  X(FPDFText_FindStart, SearchHandle, (TextPage, const WChar* what, unsigned long flags, int start_index))          \
  X(FPDFText_FindNext, Bool, (SearchHandle))                                                                         \
  X(FPDFText_GetSchResultIndex, int, (SearchHandle))                                                                 \
  X(FPDFText_GetSchCount, int, (SearchHandle))                                                                       \
  X(FPDFText_FindClose, void, (SearchHandle))                                                                        \
  X(FPDFText_CountRects, int, (TextPage, int start_index, int count))                                                \
  X(FPDFText_GetRect, Bool, (TextPage, int index, double* left, double* top, double* right, double* bottom))

// One function pointer per X entry, each null until load_once binds it. load_once returns its
// failure text instead of an Api when any symbol stays null, so an Api from load_pdfium has every
// member set and callers call through it without checking.
struct Api {
// For X(FPDF_GetPageCount, int, (Document)) this expands to int(*FPDF_GetPageCount)(Document) =
// nullptr; so each member carries the exact name of the export, which is also the string load_once
// looks up.
#define VELK_PDFIUM_MEMBER(name, ret, params) ret(*name) params = nullptr;
  VELK_PDFIUM_FUNCTIONS(VELK_PDFIUM_MEMBER)
#undef VELK_PDFIUM_MEMBER
};

}  // namespace velk::pdfium
