// Forwarding header: JsonArrayParser lives with JsonObjectParser.
#pragma once

#include "utilities/JsonParser.h"
