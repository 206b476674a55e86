library(testthat)
library(peltrix)

test_check("peltrix")
