// Forwarding header: JsonObjectParser lives with JsonArrayParser.
#pragma once

#include "utilities/JsonParser.h"
