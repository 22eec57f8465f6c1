#pragma once

#define IDD_KORVIX_MAIN 102
