// Included first by every header of the loops vectorised across frames. Their code is AVX2
// code with internal linkage throughout (each header wraps it in an unnamed namespace), so the
// linker can never pick one of these AVX2 copies for a caller elsewhere.
#pragma once

#ifndef __AVX2__
#error "AVX2 code: include it only from the files core/CMakeLists.txt builds with -mavx2"
#endif
