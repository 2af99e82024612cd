// Where the application's shipped data files live on the device (below the
// root, as every device path): JSON catalogues and coefficient files in
// "json", binary data in "bin-data".
#pragma once

namespace Quellmar {

constexpr const char* c_ResourcesDir = "/usr/share/quellmar/resources";

} // namespace Quellmar
