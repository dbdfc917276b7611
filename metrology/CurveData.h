// What the curve window is opened with: the coefficients, Q Max and the 13 points
// as they stand in the flow tab's fields.
#pragma once

namespace dravo {

struct TFormCurveCreateData {
  float A = 0, B = 0, C = 0, D = 0;  // constant, linear, quadratic, cubic term
  float Qmax = 0;                    // kg/h
  float Et[13] = {};                 // reference flow of points 1 … 13, kg/h
  float Pr[13] = {};                 // Δt of points 1 … 13, ns
};

}  // namespace dravo
