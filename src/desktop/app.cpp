#include "desktop/app.hpp"
