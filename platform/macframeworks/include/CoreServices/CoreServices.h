// The part of CoreServices that Audio Units use: the Component Manager.
#pragma once

#include <CoreServices/Components.h>
#include <MacTypes.h>
