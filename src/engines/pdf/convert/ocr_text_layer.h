#pragma once
// The invisible text layer of Tesseract's page PDFs, laid on the ink.
//
// Tesseract draws each word with the space after it in a glyph-less font and
// scales the whole run (word and space) into the width of the word's ink, so
// the letters end a glyph short of what the picture shows: selecting, finding
// or redacting a word then misses its last letter. Each such run is scaled
// again so the word's letters span the word's box and the space lies beyond,
// and where Tesseract's letters are known, each letter is drawn over its ink.
#include <filesystem>
#include <stop_token>
#include <vector>

#include "core/result.h"

class QPDF;

namespace velk {

struct OcrWord;

// Rewrites the text drawn in the glyph-less font on every page of `pdf`; any
// other content is kept as it is. A page whose content cannot be read
// through is left alone. With the words recognised on a one-page `pdf`
// (ocr_letters.h), each of their letters is drawn where the picture shows it.
void fit_ocr_words(QPDF& pdf, const std::vector<OcrWord>& words = {});

// The same for each one-page PDF Tesseract wrote of `source`, in place,
// through the helper.
Status fit_ocr_text_layers(const std::vector<std::filesystem::path>& page_pdfs, const std::filesystem::path& source,
                           std::stop_token stop);

}  // namespace velk
