// The licence notice (code 100000, shown by "kesto GAME /info"): a short heading, then each
// library the engine links with its licence text whole. The texts are kept in docs/licences/
// and built into the engine (CMakeLists.txt generates licence_texts.inc from them), because a
// game shipped as one file carries the libraries and so must carry their notices.
#pragma once

namespace kesto::base {

// UTF-8, as the other built-in texts.
extern const char kLicenceNoticeText[];

} // namespace kesto::base
