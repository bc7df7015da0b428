// A lead-acid traction pack as the charge controller sees it: terminal
// voltage from state of charge and current, charge acceptance that falls as
// the pack fills, and temperatures that rise with the heat of charging.
#pragma once

namespace sim {

struct BatteryPack {
    int cells = 156;            // 26 batteries of 6 cells
    double capacityAh = 26.0;   // ampere rating
    double resistance = 0.12;   // ohms, the whole pack
    double heatCapacity = 4e4;  // joules per kelvin
    double heatLoss = 4.0;      // watts per kelvin above ambient
    double sensor2Offset = 1.5; // the second sensor sits nearer the hot middle
};

class BatteryModel {
  public:
    BatteryModel(const BatteryPack& pack, double stateOfCharge, double ambient);

    // Terminal voltage while `amps` flow in (the resting voltage at 0 A,
    // plus what is left of the charge's polarisation).
    double Voltage(double amps) const;
    // The current that holds the terminals at `volts`, at least 0.
    double CurrentAt(double volts) const;
    // Charges for `seconds` at `amps`: state of charge, polarisation, heat.
    void Charge(double amps, double seconds);

    double StateOfCharge() const { return soc_; }
    double Temperature1() const { return temperature_; }
    double Temperature2() const { return temperature_ + pack_.sensor2Offset; }
    const BatteryPack& Pack() const { return pack_; }

  private:
    double RestingCellVolts() const;
    double PolarisationPerAmp() const;

    BatteryPack pack_;
    double soc_;
    double ambient_;
    double temperature_;
    double polarisation_ = 0; // volts a cell, relaxing towards what the current asks
};

} // namespace sim
