#pragma once
// Setting check boxes and radio groups through libqpdf, which writes the
// states PDFium's form filling leaves out (run inside the fill helper).
#include <filesystem>
#include <map>
#include <string>

#include "core/result.h"

class QPDF;

namespace velk {

// Writes `input` to `output` with the named check boxes and radio groups
// set: a check box is checked by "true" and cleared by anything else; a radio
// group takes the choice whose export value is given (an unknown value
// changes nothing). States are written as names: the widget's own on state
// or /Off.
Status qpdf_set_button_states(const std::filesystem::path& input, const std::map<std::string, std::string>& values,
                              const std::filesystem::path& output);
// The same on an open document; libqpdf's exceptions pass through.
void qpdf_set_button_states(QPDF& pdf, const std::map<std::string, std::string>& values);

}  // namespace velk
