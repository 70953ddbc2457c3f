// ktpack frames: writes a frame sequence file from a folder of JPEG pictures.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kesto::tools {

// arguments: OUT DIR [--values=A,B,C]. The frames are the folder's "*.jpg" files in byte order
// of their names; "NAME_alpha.jpg" beside "NAME.jpg" is that frame's grey alpha picture, and
// either every frame has one or none does. Returns the exit status (0, 1 failure, 2 usage).
int RunFrameSequenceTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace kesto::tools
