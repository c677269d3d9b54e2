/*
 * Does trigonometry in whole degrees from tables, and plane geometry on top of it. The sine,
 * cosine and tangent tables are filled on first use, and the functions that read them call
 * initDegreeTables first. Angles are folded into 0..359 by modDegrees or tableIndex before they
 * index a table. offsetSegment and arrowOutline get their points from scaledCosDeg and
 * scaledSinDeg, whose result is a tenth of the radius passed in. The longitude and latitude scales
 * use constant tables and need no set-up.
 */
#include "base/math/qel_degmath.h"

#include <cmath>
#include <cstdlib>

#include "base/Log.h"

namespace qel {
namespace {

double gSin[360];
double gCos[360];
// Sine and cosine times 65536, cut toward zero; 90 degrees holds 65536 in gSin16.
int32_t gSin16[360];
int32_t gCos16[360];
// Row j holds the values times j, rounded. With j up to 19 they fit easily into int8_t.
int8_t gSinTimes[20][360];
int8_t gCosTimes[20][360];
// Tangents of 0.5, 1.5 and so on up to 44.5 degrees: the borders at which rounding to a whole
// degree changes.
double gHalfTan[45];
unsigned char gTablesFilled = 0;

// Metres x 10000 of one converter-world unit along the parallel, per tenth degree.
const int32_t kXScale[900] = {
    2124, 2123, 2123, 2123, 2123, 2123, 2123, 2123, 2123, 2123, 2123, 2123, 2123, 2123, 2123,
    2123, 2122, 2122, 2122, 2122, 2122, 2122, 2122, 2122, 2121, 2121, 2121, 2121, 2121, 2121,
    2120, 2120, 2120, 2120, 2120, 2119, 2119, 2119, 2119, 2118, 2118, 2118, 2118, 2117, 2117,
    2117, 2116, 2116, 2116, 2116, 2116, 2115, 2115, 2114, 2114, 2114, 2113, 2113, 2112, 2112,
    2112, 2111, 2111, 2111, 2110, 2110, 2109, 2109, 2108, 2108, 2108, 2107, 2107, 2106, 2106,
    2105, 2105, 2104, 2104, 2103, 2103, 2102, 2102, 2101, 2101, 2100, 2100, 2099, 2098, 2098,
    2097, 2097, 2096, 2096, 2095, 2094, 2094, 2093, 2092, 2092, 2092, 2091, 2090, 2089, 2089,
    2088, 2087, 2087, 2086, 2085, 2084, 2084, 2083, 2082, 2082, 2081, 2080, 2079, 2079, 2078,
    2077, 2076, 2076, 2075, 2074, 2073, 2072, 2072, 2071, 2070, 2069, 2068, 2068, 2067, 2066,
    2065, 2064, 2063, 2062, 2061, 2061, 2060, 2059, 2058, 2057, 2056, 2055, 2054, 2053, 2052,
    2051, 2050, 2049, 2048, 2047, 2047, 2046, 2045, 2044, 2043, 2042, 2041, 2039, 2038, 2037,
    2036, 2035, 2034, 2033, 2032, 2031, 2030, 2029, 2028, 2027, 2026, 2024, 2023, 2022, 2021,
    2020, 2019, 2018, 2017, 2015, 2014, 2013, 2012, 2011, 2009, 2008, 2007, 2006, 2005, 2003,
    2002, 2001, 2000, 1998, 1997, 1996, 1995, 1993, 1992, 1991, 1990, 1988, 1987, 1986, 1984,
    1983, 1982, 1980, 1979, 1978, 1976, 1975, 1974, 1972, 1971, 1970, 1968, 1967, 1965, 1964,
    1963, 1961, 1960, 1958, 1957, 1955, 1954, 1953, 1951, 1950, 1948, 1947, 1945, 1944, 1942,
    1941, 1939, 1938, 1936, 1935, 1933, 1932, 1930, 1929, 1927, 1925, 1924, 1922, 1921, 1919,
    1918, 1916, 1914, 1913, 1911, 1910, 1908, 1906, 1905, 1903, 1901, 1900, 1898, 1896, 1895,
    1893, 1891, 1890, 1888, 1886, 1885, 1883, 1881, 1880, 1878, 1876, 1874, 1873, 1871, 1869,
    1867, 1866, 1864, 1862, 1860, 1858, 1857, 1855, 1853, 1851, 1849, 1848, 1846, 1844, 1842,
    1840, 1838, 1837, 1835, 1833, 1831, 1829, 1827, 1825, 1823, 1822, 1820, 1818, 1816, 1814,
    1812, 1810, 1808, 1806, 1804, 1802, 1800, 1798, 1796, 1794, 1792, 1790, 1788, 1786, 1784,
    1782, 1780, 1778, 1776, 1774, 1772, 1770, 1768, 1766, 1764, 1762, 1760, 1758, 1756, 1754,
    1752, 1750, 1748, 1745, 1743, 1741, 1739, 1737, 1735, 1733, 1731, 1728, 1726, 1724, 1722,
    1720, 1718, 1715, 1713, 1711, 1709, 1707, 1704, 1702, 1700, 1698, 1696, 1693, 1691, 1689,
    1687, 1684, 1682, 1680, 1678, 1675, 1673, 1671, 1668, 1666, 1664, 1662, 1659, 1657, 1655,
    1652, 1650, 1648, 1645, 1643, 1641, 1638, 1636, 1634, 1631, 1629, 1626, 1624, 1622, 1619,
    1617, 1614, 1612, 1610, 1607, 1605, 1602, 1600, 1597, 1595, 1593, 1590, 1588, 1585, 1583,
    1580, 1578, 1575, 1573, 1570, 1568, 1565, 1563, 1560, 1558, 1555, 1553, 1550, 1548, 1545,
    1543, 1540, 1537, 1535, 1532, 1530, 1527, 1525, 1522, 1519, 1517, 1514, 1512, 1509, 1506,
    1504, 1501, 1499, 1496, 1493, 1491, 1488, 1485, 1483, 1480, 1477, 1475, 1472, 1469, 1467,
    1464, 1461, 1459, 1456, 1453, 1451, 1448, 1445, 1443, 1440, 1437, 1434, 1432, 1429, 1426,
    1423, 1421, 1418, 1415, 1412, 1410, 1407, 1404, 1401, 1398, 1396, 1393, 1390, 1387, 1384,
    1382, 1379, 1376, 1373, 1370, 1367, 1365, 1362, 1359, 1356, 1353, 1350, 1348, 1345, 1342,
    1339, 1336, 1333, 1330, 1327, 1324, 1322, 1319, 1316, 1313, 1310, 1307, 1304, 1301, 1298,
    1295, 1292, 1289, 1286, 1283, 1281, 1278, 1275, 1272, 1269, 1266, 1263, 1260, 1257, 1254,
    1251, 1248, 1245, 1242, 1239, 1236, 1233, 1230, 1227, 1224, 1221, 1218, 1215, 1211, 1208,
    1205, 1202, 1199, 1196, 1193, 1190, 1187, 1184, 1181, 1178, 1175, 1172, 1168, 1165, 1162,
    1159, 1156, 1153, 1150, 1147, 1144, 1140, 1137, 1134, 1131, 1128, 1125, 1122, 1118, 1115,
    1112, 1109, 1106, 1103, 1099, 1096, 1093, 1090, 1087, 1084, 1080, 1077, 1074, 1071, 1068,
    1064, 1061, 1058, 1055, 1051, 1048, 1045, 1042, 1039, 1035, 1032, 1029, 1026, 1022, 1019,
    1016, 1012, 1009, 1006, 1003, 999, 996, 993, 990, 986, 983, 980, 976, 973, 970,
    967, 963, 960, 957, 953, 950, 947, 943, 940, 937, 933, 930, 927, 923, 920,
    917, 913, 910, 907, 903, 900, 896, 893, 890, 886, 883, 880, 876, 873, 869,
    866, 863, 859, 856, 852, 849, 846, 842, 839, 835, 832, 829, 825, 822, 818,
    815, 811, 808, 805, 801, 798, 794, 791, 787, 784, 780, 777, 774, 770, 767,
    763, 760, 756, 753, 749, 746, 742, 739, 735, 732, 728, 725, 721, 718, 714,
    711, 707, 704, 700, 697, 693, 690, 686, 683, 679, 676, 672, 669, 665, 662,
    658, 655, 651, 648, 644, 640, 637, 633, 630, 626, 623, 619, 616, 612, 608,
    605, 601, 598, 594, 591, 587, 583, 580, 576, 573, 569, 566, 562, 558, 555,
    551, 548, 544, 540, 537, 533, 530, 526, 522, 519, 515, 512, 508, 504, 501,
    497, 494, 490, 486, 483, 479, 476, 472, 468, 465, 461, 457, 454, 450, 447,
    443, 439, 436, 432, 428, 425, 421, 417, 414, 410, 406, 403, 399, 395, 392,
    388, 385, 381, 377, 374, 370, 366, 363, 359, 355, 352, 348, 344, 341, 337,
    333, 330, 326, 322, 319, 315, 311, 308, 304, 300, 296, 293, 289, 285, 282,
    278, 274, 271, 267, 263, 260, 256, 252, 249, 245, 241, 237, 234, 230, 226,
    223, 219, 215, 212, 208, 204, 200, 197, 193, 189, 186, 182, 178, 175, 171,
    167, 163, 160, 156, 152, 149, 145, 141, 137, 134, 130, 126, 123, 119, 115,
    111, 108, 104, 100, 97, 93, 89, 85, 82, 78, 74, 71, 67, 63, 59,
    56, 52, 48, 45, 41, 37, 33, 30, 26, 22, 19, 15, 11, 7, 4,
};

// The same along the meridian, per whole degree.
const int32_t kYScale[90] = {
    2109, 2109, 2110, 2110, 2110, 2110, 2110, 2110, 2110, 2110, 2110, 2110, 2110, 2110, 2111,
    2111, 2111, 2111, 2111, 2112, 2112, 2112, 2112, 2113, 2113, 2113, 2113, 2114, 2114, 2114,
    2114, 2115, 2115, 2115, 2116, 2116, 2116, 2117, 2117, 2117, 2118, 2118, 2118, 2119, 2119,
    2119, 2120, 2120, 2121, 2121, 2121, 2122, 2122, 2122, 2123, 2123, 2123, 2124, 2124, 2124,
    2124, 2125, 2125, 2125, 2126, 2126, 2126, 2126, 2127, 2127, 2127, 2127, 2128, 2128, 2128,
    2128, 2128, 2129, 2129, 2129, 2129, 2129, 2129, 2129, 2129, 2129, 2129, 2129, 2130, 2130,
};

// Rounds halves away from zero, so opposite angles get mirrored values: 2.5 gives 3 and -2.5 gives
// -3, where a plain cast of v + 0.5 would give -2.
int8_t roundSymmetric(double v) {
  int r = static_cast<int>(std::fabs(v) + 0.5);
  return static_cast<int8_t>(v < 0 ? -r : r);
}

// Table index of an angle after the one correction; a value still out of range is
// reduced fully rather than read outside the tables.
int32_t tableIndex(int32_t degrees) {
  int32_t a = wrapDegreesOnce(degrees);
  // 800 is still 440 after the single correction and ends as 80.
  if (a < 0 || a > 359) a = modDegrees(a);
  return a;
}

// Returns r / 10 times the sine or cosine: r = 100 at 90 degrees gives 10.
int32_t scaledTable(const int32_t* table16, int8_t (*times)[360], int32_t r, int32_t degrees) {
  initDegreeTables();
  int32_t a = tableIndex(degrees);
  // Multiples of 10 up to 190 are rounded, other radii are cut. At 45 degrees r = 110 gives 7.78,
  // read as 8, while r = 111 gives 7.85, cut to 7.
  if (r >= 10 && r <= 190 && r % 10 == 0) return times[r / 10][a];
  // 32-bit product, truncating division.
  int32_t product = static_cast<int32_t>(static_cast<uint32_t>(table16[a]) * static_cast<uint32_t>(r));
  return product / 655360;
}

}  // namespace

void initDegreeTables() {
  if (gTablesFilled) return;
  for (int i = 0; i < 360; ++i) {
    double rad = i * M_PI / 180.0;
    double s = 0, c = 0;
    // sincos is an extension of the C library, not standard C++.
    sincos(rad, &s, &c);
    gSin[i] = s;
    gCos[i] = c;
    gSin16[i] = static_cast<int32_t>(s * 65536.0);
    gCos16[i] = static_cast<int32_t>(c * 65536.0);
    // Row 0 is filled too but not read, as scaledTable starts at r = 10.
    for (int j = 0; j < 20; ++j) {
      gSinTimes[j][i] = roundSymmetric(s * j);
      gCosTimes[j][i] = roundSymmetric(c * j);
    }
  }
  for (int k = 0; k < 45; ++k) gHalfTan[k] = std::tan((k + 0.5) * M_PI / 180.0);
  gTablesFilled = 1;
}

int32_t modDegrees(int32_t degrees) {
  int32_t r = degrees % 360;
  // % keeps the sign of the dividend, so -30 stays -30 and is lifted to 330.
  return r < 0 ? r + 360 : r;
}

double sinDeg(int32_t degrees) {
  initDegreeTables();
  return gSin[modDegrees(degrees)];
}

double cosDeg(int32_t degrees) {
  initDegreeTables();
  return gCos[modDegrees(degrees)];
}

int32_t scaledSinDeg(int32_t r, int32_t degrees) { return scaledTable(gSin16, gSinTimes, r, degrees); }
int32_t scaledCosDeg(int32_t r, int32_t degrees) { return scaledTable(gCos16, gCosTimes, r, degrees); }

// Multiplies by the whole factor in double precision, unlike scaledSinDeg with its tenths and
// integer results.
float sinDegTimes(int32_t degrees, float factor) {
  initDegreeTables();
  return static_cast<float>(gSin[tableIndex(degrees)] * static_cast<double>(factor));
}

float cosDegTimes(int32_t degrees, float factor) {
  initDegreeTables();
  return static_cast<float>(gCos[tableIndex(degrees)] * static_cast<double>(factor));
}

// Corrects by one turn only, so the result lies in 0..359 just for inputs from -360 to 719.
int32_t wrapDegreesOnce(int32_t degrees) {
  if (degrees >= 360) degrees -= 360;
  if (degrees < 0) degrees += 360;
  return degrees;
}

float wrapDegreesOnce(float degrees) {
  if (degrees >= 360.0f) degrees -= 360.0f;
  if (degrees < 0.0f) degrees += 360.0f;
  return degrees;
}

// Finds the whole-degree direction of (dx, dy) without an arc tangent; note that dy comes first.
// The result runs from 0 to 360 inclusive: dx = 1000 with dy = -1 gives 360, which tableIndex
// folds to 0.
int32_t angleOfVector(int32_t dy, int32_t dx) {
  // Vectors along an axis leave early, which also keeps 0 / 0 out of the ratio below; a zero
  // vector gives 0.
  if (dy == 0) return dx < 0 ? 180 : 0;
  if (dx == 0) return dy < 0 ? 270 : 90;
  initDegreeTables();
  double ax = std::fabs(static_cast<double>(dx));
  double ay = std::fabs(static_cast<double>(dy));
  // Smaller side over larger keeps the ratio within 0..1, so the table has to cover only half a
  // quadrant.
  double q = std::fmin(ax, ay) / std::fmax(ax, ay);
  // Stays 45 when the ratio lies at or above the last border.
  int32_t e = 45;
  for (int k = 0; k < 45; ++k) {
    // The first border above the ratio gives the rounded angle. For dx = 100 and dy = 50 the ratio
    // 0.5 lies between tan 26.5 and tan 27.5, so e is 27.
    if (gHalfTan[k] > q) {
      e = k;
      break;
    }
  }
  // A steep vector was measured from the y axis: dx = 50, dy = 100 gives 90 - 27 = 63.
  int32_t base = ax < ay ? 90 - e : e;
  // base belongs to the first quadrant and is mirrored into the real one: dx = -100, dy = 50 gives
  // 180 - 27 = 153.
  if (dx < 0 && dy >= 0) return 180 - base;
  if (dx < 0 && dy < 0) return 180 + base;
  if (dx >= 0 && dy < 0) return 360 - base;
  return base;
}

int32_t degreeDifference(int32_t a, int32_t b) {
  int32_t d = std::abs(a % 360 - b % 360);
  // Takes the shorter way round: 350 and 10 are 340 apart, so the result is 20. Both angles need
  // the same sign, which keeps d below 360.
  return d <= 180 ? d : 360 - d;
}

int32_t getLongitudeScale(int32_t y1, int32_t y2) {
  int32_t s = static_cast<int32_t>(static_cast<uint32_t>(y1) + static_cast<uint32_t>(y2));
  // Sums from -524287 up still divide to 0; anything lower would give a negative index.
  if (s < -524287) return 2124;
  // Uses the sum of both values, not their mean. 524288 of it is half a degree, or five
  // tenth-degree entries: y1 = y2 = 10485760 gives 40 steps and index 200, which is 20 degrees.
  int32_t index = 5 * (s / 524288);
  if (index > 899) return 2124;
  return kXScale[index];
}

int32_t getLatitudeScale(int32_t y1, int32_t y2) {
  int32_t s = static_cast<int32_t>(static_cast<uint32_t>(y1) + static_cast<uint32_t>(y2));
  // Folds both bounds into one unsigned comparison: sums from -1048575 to 94371839 pass, and these
  // divide to 0..89.
  uint32_t shifted = static_cast<uint32_t>(s) + 1048575u;
  if (shifted > 95420414u) return 2109;
  return kYScale[s / 1048576];
}

// Squared distance from p to the segment a-b. code may be null; otherwise it tells where the
// nearest point lies: 0 at a, 1 at b, 2 in between.
double GetSqrDistance(int32_t* code, double px, double py, double ax, double ay, double bx, double by) {
  double wx = px - ax, wy = py - ay;
  double vx = bx - ax, vy = by - ay;
  double t = wx * vx + wy * vy;
  // Also catches a segment of zero length, where t is 0, so len2 cannot be 0 in the division
  // further down.
  if (t <= 0) {
    if (code) *code = 0;
    return wx * wx + wy * wy;
  }
  double ux = px - bx, uy = py - by;
  if (ux * vx + uy * vy >= 0) {
    if (code) *code = 1;
    return ux * ux + uy * uy;
  }
  double len2 = vx * vx + vy * vy;
  QEL_ASSERT(len2 > 0);
  // Pythagoras: the squared distance to a less the squared part along the segment. For p (3, 4), a
  // (0, 0), b (10, 0) this is 25 - 900 / 100 = 16.
  double d = wx * wx + wy * wy - t * t / len2;
  QEL_ASSERT(d >= -0.1);
  if (code) *code = 2;
  // Rounding can leave a tiny negative value for a point on the line.
  return d > 0 ? d : 0;
}

int32_t intDistance(const IntPoint& a, const IntPoint& b) {
  uint32_t dx = static_cast<uint32_t>(std::abs(a.x - b.x));
  uint32_t dy = static_cast<uint32_t>(std::abs(a.y - b.y));
  // The squares are added in 32 bits, so the distance has to stay within 46340. The root is cut,
  // so (1, 1) has length 1.
  int32_t sum = static_cast<int32_t>(dx * dx + dy * dy);
  return static_cast<int32_t>(std::sqrt(static_cast<double>(sum)));
}

// An n of 0 or less gives 1; there are no negative powers.
double powInt(int32_t n, double x) {
  double r = 1.0;
  for (int32_t i = 0; i < n; ++i) r *= x;
  return r;
}

int32_t offsetSegment(const IntPoint& p1, const IntPoint& p2, int32_t r, int32_t side, int32_t outX[2],
                      int32_t outY[2]) {
  // The direction from p2 back to p1, so the sides are named as seen looking toward p1.
  int32_t g = angleOfVector(p1.y - p2.y, p1.x - p2.x);
  // Only the lowest bit of side counts. For p1 (0, 0), p2 (100, 0) and r = 100, g is 180: side 0
  // shifts both points by -10 in y, side 1 by +10.
  int32_t h = (side & 1) ? g - 90 : g + 90;
  int32_t ox = scaledCosDeg(r, h);
  int32_t oy = scaledSinDeg(r, h);
  outX[0] = p1.x + ox;
  outY[0] = p1.y + oy;
  outX[1] = p2.x + ox;
  outY[1] = p2.y + oy;
  return 2;
}

// Builds a closed shape: a rounded tail at p1, a shaft and a head at p2. f must be the direction
// from p2 to p1, since the tip is set at f + 180 from p2.
int32_t arrowOutline(const IntPoint& p1, const IntPoint& p2, int32_t r, int32_t f, int32_t outX[11],
                     int32_t outY[11]) {
  struct Step { const IntPoint* base; int32_t radius; int32_t angle; };
  // Radii are in tenths: with r = 100 the shaft reaches 10 to each side, the head 18, and the tip
  // lies 19 beyond p2. The order runs round the outline and must be kept.
  const Step steps[11] = {
      {&p1, r, f + 90},      {&p1, r, f + 60},       {&p1, r, f + 30},      {&p1, r, f - 30},
      {&p1, r, f - 60},      {&p1, r, f - 90},       {&p2, r, f - 90},      {&p2, r + 80, f - 90},
      {&p2, r + 90, f + 180}, {&p2, r + 80, f + 90}, {&p2, r, f + 90},
  };
  for (int i = 0; i < 11; ++i) {
    outX[i] = steps[i].base->x + scaledCosDeg(steps[i].radius, steps[i].angle);
    outY[i] = steps[i].base->y + scaledSinDeg(steps[i].radius, steps[i].angle);
  }
  return 11;
}

// v is widened to int before the shift, and the cast drops the excess upper bits: 0x1234 becomes
// 0x3412.
uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t swap64(uint64_t v) { return __builtin_bswap64(v); }

}  // namespace qel
