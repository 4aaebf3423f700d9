// The stand-in's one compiled copy of the PNG decoder, for the page's screencast frames. Only PNG:
// the backend asks the browser for nothing else.

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
// A frame is never larger than a screen; a claim beyond this is refused at the header.
#define STBI_MAX_DIMENSIONS 8192
#include <stb_image.h>
