#include "prefilter_fixture.h"
