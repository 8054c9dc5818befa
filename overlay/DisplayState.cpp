/*
 * Defines the overlay's shared state, its starting texts in BoxTextIndex order.
 */
#include "overlay/DisplayState.h"

std::array<std::string, 6> boxText = {"Unknown", "0", "0", "0", "0", "0"};
LinearColor teamColor = {0.0f, 0.0f, 0.0f, 0.0f};
std::string nameForCanvas;
