library(testthat)
library(strov)

test_check("strov")
