// Invoices from any "store-invoice.json" bytes: a Lightning invoice of 20
// to 1599 characters in capitals starting LNBC, or none; an on-chain form
// and a due within their fields.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "store/payment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StoreInvoice invoice;
  bool ok = store_invoice_parse(reinterpret_cast<const char*>(data), size, &invoice);
  size_t n = strnlen(invoice.lightning, sizeof invoice.lightning);
  if (n >= sizeof invoice.lightning || strnlen(invoice.onchain, sizeof invoice.onchain) >= sizeof invoice.onchain ||
      strnlen(invoice.due, sizeof invoice.due) >= sizeof invoice.due) {
    __builtin_trap();
  }
  if (ok != (n > 0)) __builtin_trap();
  if (ok) {
    if (n < kInvoiceLightningMin || std::strncmp(invoice.lightning, "LNBC", 4) != 0) __builtin_trap();
    for (size_t i = 0; i < n; i++) {
      if (invoice.lightning[i] >= 'a' && invoice.lightning[i] <= 'z') __builtin_trap();
    }
  }
  return 0;
}
