// The orders screen: bought books and their re-download.
#pragma once

// Set when a bought book has just arrived and was opened: the Settings hub
// closes when the orders screen returns, and clears it.
extern bool store_book_arrived;

// The "Payments & orders" screen; returns to the caller.
void store_orders_screen();
