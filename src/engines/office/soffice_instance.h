#pragma once
// What a soffice start leaves outside its work folder: the socket by which
// it is the one LibreOffice of its profile. It makes it in /tmp whenever /tmp
// is writable, whatever TMPDIR says, named after the profile. In a view of
// its own that /tmp goes with it; where namespaces are refused the real /tmp
// lets it make the socket but not remove it (nor anything else), so the
// program removes it after the run. A fresh profile would make soffice start
// itself a second time, which finds the socket of the first still there:
// the profile is marked beforehand as made by this LibreOffice.
#include <filesystem>

namespace velk {

// Where soffice makes the socket of a start with the profile `profile`.
std::filesystem::path soffice_instance_socket(const std::filesystem::path& profile);

// Marks the fresh profile `profile` as made by the LibreOffice `soffice`
// starts, so that its first start needs no second one. False when the
// installation does not say which build it is.
bool mark_profile_of_this_build(const std::filesystem::path& profile, const std::filesystem::path& soffice);

// Removes the socket a run with `profile` left in the real /tmp, if it did.
// True when there was one.
bool remove_instance_socket(const std::filesystem::path& profile);

}  // namespace velk
