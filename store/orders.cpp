#include "store/orders.h"

bool store_book_arrived = false;

// Placeholder until the orders screen lands: returns at once.
void store_orders_screen() {}
