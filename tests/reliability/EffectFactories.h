// The makers behind makeEffect, one per plug-in form.
#pragma once

#include <memory>

#include "EffectUnderTest.h"

namespace tolvanexa::reliability {

std::unique_ptr<EffectUnderTest> makeVstEffect(bool doublePrecision, double sampleRate,
                                               int maxFrames);
std::unique_ptr<EffectUnderTest> makeAuEffect(double sampleRate, int maxFrames);

}  // namespace tolvanexa::reliability
