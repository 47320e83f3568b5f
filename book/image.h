// Image words and EPUB covers: image sizes and drawn images of the open book.
#pragma once

// Free the drawn images and empty the size cache.
void book_image_cache_free();
