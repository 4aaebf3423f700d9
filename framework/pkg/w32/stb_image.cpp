// The one compiled copy of the PNG decoder. Only PNG is built in: the icon and bitmap makers take
// no other format, and every other decoder would be more code that reads outside input.

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
// A few bytes may claim any size: a claim beyond this many pixels a side is refused at the header,
// before the decoder reserves memory for it (at most 256 MiB of samples this way).
#define STBI_MAX_DIMENSIONS 8192
#include <stb_image.h>
