"""The codes the files store for a missing value, which writing makes of
pandas' missing values and reading turns back into them."""

import math

import numpy as np

MISSING_INT = -(2 ** 31)
MISSING_FLOAT_BITS = 0xFF7FFFFF
MISSING_FLOAT = np.array([MISSING_FLOAT_BITS], dtype=np.uint32).view(np.float32)[0]
MISSING_DOUBLE = -math.inf
