/* SPDX-License-Identifier: GPL-2.0 */
/* gamma_luts.h - gamma curves selected by the colour table's gamma selector */
#ifndef GAMMA_LUTS_H
#define GAMMA_LUTS_H

#include "varnisk_types.h"

extern const uint8_t gamma_0[256];
extern const uint8_t gamma_55[256];
extern const uint8_t gamma_60[256];
extern const uint8_t gamma_65[256];
extern const uint8_t gamma_70[256];
extern const uint8_t gamma_75[256];
extern const uint8_t gamma_80[256];
extern const uint8_t gamma_85[256];
extern const uint8_t gamma_90[256];

#endif /* GAMMA_LUTS_H */
