// The application state (see app_state.h).
#include "app/app_state.h"

// Defines the shared globals and gives each a zero, null or empty value before start-up.
Table* card_table = nullptr;
std::array<uint16_t, SORT_ORDERS> order_index{};
uint16_t current_order = 0;
CardRecord card_buffer{};
CardRecord conditions{};
uint16_t extraction_active = 0;
int32_t card_count = 0;
int16_t cascade_x = 0;
int16_t cascade_y = 0;
