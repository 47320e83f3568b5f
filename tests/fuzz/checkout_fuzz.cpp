// The checkout's own text over any bytes. The first byte picks the part:
// the store's answer ("store-resp.json": an order id, key and link within
// their fields, or a failure text), a "store-basket" line (an id of at most
// 32 bytes), or the request built from any sku, country and basket id
// (RapidJSON reads every string back unchanged).
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "store/basket.h"
#include "store/checkout.h"
#include "store/store_catalog.h"

namespace {

std::string member(const rapidjson::Value& v, const char* name) {
  return std::string(v[name].GetString(), v[name].GetStringLength());
}

void request(const uint8_t* data, size_t size) {
  // Three parts split at the first two 0xff bytes: sku, country, basket id.
  std::string parts[3];
  size_t p = 0;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0xff && p < 2) {
      p++;
      continue;
    }
    parts[p].push_back(static_cast<char>(data[i]));
  }
  std::string sku = parts[0].substr(0, sizeof(StoreItem::sku) - 1);
  if (sku.find('\0') != std::string::npos) sku.resize(sku.find('\0'));
  StoreItem& item = store_catalog().items[0];
  item = StoreItem{};
  std::memcpy(item.sku, sku.data(), sku.size());
  store_catalog().count = 1;
  const uint16_t items[] = {0, 0};
  std::string text;
  if (!store_checkout_request_head(&text, kCheckoutBitcoin, items, 2)) return;
  if (!store_checkout_request_write(&text, parts[2], parts[1], 12345, "EUR")) return;
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) __builtin_trap();
  const rapidjson::Value& list = doc["items"];
  if (!list.IsArray() || list.Size() != 2 || member(list[0], "sku") != sku || member(list[1], "sku") != sku) {
    __builtin_trap();
  }
  if (member(doc, "basketId") != parts[2] || member(doc["address"], "country") != parts[1]) __builtin_trap();
  if (doc["acceptedTotalCents"].GetUint64() != 12345) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  size_t length = size - 1;
  switch (data[0] % 3) {
    case 0: {
      static CheckoutAnswer answer;
      CheckoutAnswerKind kind = store_checkout_answer(text, length, data[0] & 4, &answer);
      if (kind == kAnswerOk && (!answer.order_id[0] || !answer.view_key[0] || !answer.pay_url[0])) __builtin_trap();
      if (strnlen(answer.order_id, sizeof answer.order_id) >= sizeof answer.order_id ||
          strnlen(answer.invoice_id, sizeof answer.invoice_id) >= sizeof answer.invoice_id ||
          strnlen(answer.failed, sizeof answer.failed) >= sizeof answer.failed) {
        __builtin_trap();
      }
      break;
    }
    case 1: {
      StoreBasketIdentity identity{};
      store_basket_identity_parse(std::string_view(text, length), &identity);
      if (strnlen(identity.id, sizeof identity.id) >= sizeof identity.id) __builtin_trap();
      break;
    }
    default:
      request(data + 1, length);
  }
  return 0;
}
