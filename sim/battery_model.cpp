#include "sim/battery_model.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double kEmptyCellVolts = 1.95;
constexpr double kCellVoltsPerCharge = 0.17;
// Polarisation of a cell per C-rate of current, growing without bound as the
// pack nears full: what makes the voltage climb to the trip points.
constexpr double kPolarisation = 0.3;
constexpr double kFullnessPole = 1.08;
constexpr double kPolarisationSeconds = 40;
// Above this state of charge part of the current goes into gassing and heat.
constexpr double kGassingFrom = 0.8;
constexpr double kGassingCellVolts = 2.35;

} // namespace

BatteryModel::BatteryModel(const BatteryPack& pack, double stateOfCharge, double ambient)
    : pack_(pack), soc_(stateOfCharge), ambient_(ambient), temperature_(ambient) {}

double BatteryModel::RestingCellVolts() const {
    return kEmptyCellVolts + kCellVoltsPerCharge * soc_;
}

double BatteryModel::PolarisationPerAmp() const {
    return kPolarisation / pack_.capacityAh / (kFullnessPole - soc_);
}

double BatteryModel::Voltage(double amps) const {
    // The polarisation follows the current with a lag; a change of current
    // shows at once only through the pack's resistance.
    return (RestingCellVolts() + polarisation_) * pack_.cells + amps * pack_.resistance;
}

double BatteryModel::CurrentAt(double volts) const {
    const double perCell = volts / pack_.cells - RestingCellVolts();
    const double perAmp = PolarisationPerAmp() + pack_.resistance / pack_.cells;
    return std::max(0.0, perCell / perAmp);
}

void BatteryModel::Charge(double amps, double seconds) {
    const double efficiency =
        soc_ < kGassingFrom ? 0.98 : std::max(0.35, 0.98 - (soc_ - kGassingFrom) * 3.0);
    soc_ = std::min(1.0, soc_ + amps * seconds / 3600 / pack_.capacityAh * efficiency);

    const double settled = PolarisationPerAmp() * amps;
    polarisation_ += (settled - polarisation_) * (1 - std::exp(-seconds / kPolarisationSeconds));

    const double cellVolts = Voltage(amps) / pack_.cells;
    const double gassing = amps * std::max(0.0, cellVolts - kGassingCellVolts) * pack_.cells;
    const double heat = amps * amps * pack_.resistance + gassing;
    temperature_ +=
        (heat - (temperature_ - ambient_) * pack_.heatLoss) * seconds / pack_.heatCapacity;
}

} // namespace sim
