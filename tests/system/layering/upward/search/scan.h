// The search header that upward/disk/reads_up.cpp must not include.
#pragma once
