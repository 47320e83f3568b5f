// stb_vorbis's implementation, compiled here once (audio/vorbis.cpp uses its
// declarations): the fast decoder for a sound single-stream file.
#include <stb_vorbis.h>
