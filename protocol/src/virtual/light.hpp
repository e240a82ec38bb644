#pragma once

// Illuminance in lux from the raw counts of the two photodiode channels of the TSL2561 and
// TSL2568 light sensors (visible plus infrared, and infrared alone), by the band of their ratio.

#include <optional>

namespace morvex::protocol::light {

double tsl2561_lux(double visible_ir, double ir);

// The counts the TSL2568 reading uses: the 16X-gain counts divided by 16 when both gain-1
// counts are below 3000 and neither 16X count is 65535, else the gain-1 counts.
struct counts {
    double visible_ir;
    double ir;
};
// Whether both gain-1 counts are low enough (below 3000) for the 16X-gain counts to be read.
bool tsl2568_dim(double visible_ir, double ir);
counts tsl2568_counts(double visible_ir, double ir, double visible_ir_16x, double ir_16x);

// Whether either count has reached the top of its range (above 65534).
bool tsl2568_saturated(counts used);

double tsl2568_lux(counts used);

}  // namespace morvex::protocol::light
