// The session checks made before anything is created: the sound section's
// channel count, output rate and bit depth.
#ifndef RECORDING_SRC_PARAMETER_VERIFIER_H_
#define RECORDING_SRC_PARAMETER_VERIFIER_H_

#include "module/error_code.h"
#include "recording/encoding_parameters.h"

class ParameterVerifier {
 public:
  static Result IsValid(const EncodingParameters& parameters);
};

#endif  // RECORDING_SRC_PARAMETER_VERIFIER_H_
