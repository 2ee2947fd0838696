#pragma once
// Form values set through libqpdf (run inside the fill helper): each value
// lands on the field that holds it, the named field up the /Parent chain of a
// widget without a name of its own, so every reader sees it, and each widget
// of the field shows it.
#include <filesystem>
#include <map>
#include <string>

#include "core/result.h"

class QPDF;

namespace velk {

// Writes `input` to `output` with the named fields set (see below).
Status qpdf_set_form_values(const std::filesystem::path& input, const std::map<std::string, std::string>& values,
                            const std::filesystem::path& output);

// Sets the fields named in `values` (full names) on an open document:
// - a check box is checked by "true" and cleared by anything else; a radio
//   group takes the choice whose export value is given (an unknown value
//   changes nothing); states are written as names, the widget's own on state
//   or /Off;
// - a text field takes the value; a choice field takes the option whose
//   label or export value is given (any value for an editable combo box);
//   each widget of either gets a new appearance in the field's own font and
//   size, or, where that font cannot show the value (line breaks, letters
//   outside its encoding, comb fields), the document asks viewers to draw
//   it (/NeedAppearances);
// - check boxes sharing a name with different on states are a choice: the
//   widget whose export value is given is checked, the others cleared;
// - push buttons and signatures are left alone.
// A text value longer than its field's /MaxLen is refused, naming the field
// and its limit, before anything changes. libqpdf's exceptions pass through.
Status qpdf_set_form_values(QPDF& pdf, const std::map<std::string, std::string>& values);

}  // namespace velk
