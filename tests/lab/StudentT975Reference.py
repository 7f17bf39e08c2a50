#!/usr/bin/python3
"""The references of StatisticsTest.cpp: the 0.975 quantile of Student's t for 1 to 30 degrees of
freedom, by a numerical inverse of its distribution function (the regularized incomplete beta
function), and the normal quantile z with the series' terms g1(z) to g4(z), each to 30 significant
digits, worked out with mpmath at 50 digits. Prints one "name value" line each."""

import mpmath as mp

mp.mp.dps = 50


def distribution(t, degrees):
    """P(T <= t) for t > 0."""
    return 1 - mp.betainc(degrees / 2, mp.mpf(1) / 2, 0, degrees / (degrees + t * t), regularized=True) / 2


def quantile(degrees):
    return mp.findroot(lambda t: distribution(t, degrees) - mp.mpf(39) / 40, mp.mpf(5 if degrees <= 2 else 2))


for degrees in range(1, 31):
    print(degrees, mp.nstr(quantile(degrees), 30))
z = mp.sqrt(2) * mp.erfinv(mp.mpf(19) / 20)
terms = {
    "z": z,
    "g1": (z**3 + z) / 4,
    "g2": (5 * z**5 + 16 * z**3 + 3 * z) / 96,
    "g3": (3 * z**7 + 19 * z**5 + 17 * z**3 - 15 * z) / 384,
    "g4": (79 * z**9 + 776 * z**7 + 1482 * z**5 - 1920 * z**3 - 945 * z) / 92160,
}
for name, value in terms.items():
    print(name, mp.nstr(value, 30))
