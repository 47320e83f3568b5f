// Placeholder until image words land: there are no caches to free yet.
#include "book/image.h"

void book_image_cache_free() {}
