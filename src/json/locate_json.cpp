// placeholder
#include "convert/location.hpp"
namespace brstk {
brstk_location locate_json_encode(uint32_t, uint32_t, const grammar_entry *, uint32_t, const void *, uint32_t) noexcept { return brstk_location{}; }
brstk_location locate_json_decode(uint32_t, uint32_t, const grammar_entry *, uint32_t, const void *, uint32_t) noexcept { return brstk_location{}; }
}
