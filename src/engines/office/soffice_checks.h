#pragma once
// What LibreOffice needs before a run and what it must have made after it.
// On a nearly full disk it fails blaming the document or the memory, or
// exits 0 with blank pages: its profile and the fonts it embeds are files
// it writes along the way and gives up on quietly.
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.h"

namespace velk {

// The room a run converting `inputs` in `work_dir` needs there: its fresh
// profile, its temporary files and the output, each about the documents'
// size, with a margin.
uint64_t soffice_room_needed(std::span<const std::filesystem::path> inputs);

// "There is not enough free space in {folder}" when the file system of
// `work_dir` has less than that room, naming the temporary folder the
// person knows rather than the work folder inside it.
Status check_soffice_room(const std::filesystem::path& work_dir, std::span<const std::filesystem::path> inputs);

// The same sentence when that file system is full now; nothing else.
Status check_soffice_not_full(const std::filesystem::path& work_dir);

// Whether a document's own text parts hold a visible character (Word,
// PowerPoint, Excel's shared texts and cell values, OpenDocument's body);
// false for other formats and whatever cannot be read.
bool document_has_text(const std::filesystem::path& document);

// Whether a PDF names a font; true when its objects are compressed, where
// the names cannot be seen without parsing it.
bool pdf_names_a_font(const std::filesystem::path& pdf);

// A PDF LibreOffice made of `input`: one of a document with text must draw
// it, so it names a font; otherwise its fonts were lost on the way.
Status check_soffice_pdf(const std::filesystem::path& produced, const std::filesystem::path& input);

}  // namespace velk
