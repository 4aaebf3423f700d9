// The one compiled copy of the PNG decoder. Only PNG is built in: the icon and bitmap makers take
// no other format, and every other decoder would be more code that reads outside input.

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb_image.h>
