/*
 * Holds the coefficient arrays of five thermocouple types and assembles them into one
 * thermocouple_table per type. The reference polynomials give emf from temperature, and the
 * inverse subranges give temperature from emf. Each subrange ends at an emf bound, and the last
 * ends at infinity. All of these are constants in an unnamed namespace. table_of returns a
 * reference to one of them, and that reference stays valid for the whole program.
 */
#include "conversion/its90_tables.hpp"

#include <array>
#include <limits>

namespace morvex::protocol::its90 {

namespace {

// Upper bound of every last subrange. Any finite emf compares below it, so the last subrange takes
// every emf above the previous bound; for example, 30 mV on type K is past 20.644 and lands in
// k_inverse_3.
constexpr double no_end = std::numeric_limits<double>::infinity();

// Type K
constexpr std::array k_reference_low{
    0.000000000000E+00,  0.394501280250E-01,  0.236223735980E-04,  -0.328589067840E-06,
    -0.499048287770E-08, -0.675090591730E-10, -0.574103274280E-12, -0.310888728940E-14,
    -0.104516093650E-16, -0.198892668780E-19, -0.163226974860E-22};
// The high-side reference for type K. It is the only one paired with an exponential term, through
// k_exponential.
constexpr std::array k_reference_high{
    -0.176004136860E-01, 0.389212049750E-01,  0.185587700320E-04, -0.994575928740E-07,
    0.318409457190E-09,  -0.560728448890E-12, 0.560750590590E-15, -0.320207200030E-18,
    0.971511471520E-22,  -0.121047212750E-25};
// Fields in struct order a0, a1, a2. type_k stores its address; the other types store nullptr.
constexpr exponential_term k_exponential{0.118597600000E+00, -0.118343200000E-03, 0.126968600000E+03};
constexpr std::array k_inverse_1{0.0000000E+00,  2.5173462E+01,  -1.1662878E+00,
                                 -1.0833638E+00, -8.9773540E-01, -3.7342377E-01,
                                 -8.6632643E-02, -1.0450598E-02, -5.1920577E-04};
constexpr std::array k_inverse_2{0.000000E+00,  2.508355E+01, 7.860106E-02,  -2.503131E-01,
                                 8.315270E-02,  -1.228034E-02, 9.804036E-04, -4.413030E-05,
                                 1.057734E-06, -1.052755E-08};
constexpr std::array k_inverse_3{-1.318058E+02, 4.830222E+01,  -1.646031E+00, 5.464731E-02,
                                 -9.650715E-04, 8.802193E-06, -3.110810E-08};
// Every type's first subrange ends at 0.0 mV, exclusive, so negative emf uses the first
// polynomial.
constexpr std::array k_inverse{inverse_subrange{k_inverse_1, 0.0, false},
                               inverse_subrange{k_inverse_2, 20.644, false},
                               inverse_subrange{k_inverse_3, no_end, false}};

// Type J: one reference polynomial serves both sides of 0 °C.
constexpr std::array j_reference{
    0.000000000000E+00,  0.503811878150E-01,  0.304758369300E-04,  -0.856810657200E-07,
    0.132281952950E-09,  -0.170529583370E-12, 0.209480906970E-15, -0.125383953360E-18,
    0.156317256970E-22};
// The spans in thermocouple_table refer to these namespace-scope arrays, so they never outlive
// their data.
constexpr std::array j_inverse_1{0.0000000E+00,  1.9528268E+01,  -1.2286185E+00,
                                 -1.0752178E+00, -5.9086933E-01, -1.7256713E-01,
                                 -2.8131513E-02, -2.3963370E-03, -8.3823321E-05};
constexpr std::array j_inverse_2{0.000000E+00,  1.978425E+01,  -2.001204E-01, 1.036969E-02,
                                 -2.549687E-04, 3.585153E-06, -5.344285E-08, 5.099890E-10};
constexpr std::array j_inverse_3{-3.11358187E+03, 3.00543684E+02,  -9.94773230E+00,
                                 1.70276630E-01,  -1.43033468E-03, 4.73886084E-06};
// The only subrange with an inclusive upper end: an emf of exactly 42.919 mV uses j_inverse_2, not
// j_inverse_3.
constexpr std::array j_inverse{inverse_subrange{j_inverse_1, 0.0, false},
                               inverse_subrange{j_inverse_2, 42.919, true},
                               inverse_subrange{j_inverse_3, no_end, false}};

// Type N
constexpr std::array n_reference_low{
    0.000000000000E+00,  0.261591059620E-01,  0.109574842280E-04,  -0.938411115540E-07,
    -0.464120397590E-10, -0.263033577160E-11, -0.226534380030E-13, -0.760893007910E-16,
    -0.934196678350E-19};
constexpr std::array n_reference_high{
    0.000000000000E+00, 0.259293946010E-01,  0.157101418800E-04,  0.438256272370E-07,
    -0.252611697940E-09, 0.643118193390E-12, -0.100634715190E-14, 0.997453389920E-18,
    -0.608632456070E-21, 0.208492293390E-24, -0.306821961510E-28};
constexpr std::array n_inverse_1{0.0000000E+00, 3.8436847E+01, 1.1010485E+00, 5.2229312E+00,
                                 7.2060525E+00, 5.8488586E+00, 2.7754916E+00, 7.7075166E-01,
                                 1.1582665E-01, 7.3138868E-03};
constexpr std::array n_inverse_2{0.00000E+00,  3.86896E+01,  -1.08267E+00, 4.70205E-02,
                                 -2.12169E-06, -1.17272E-04, 5.39280E-06,  -7.98156E-08};
constexpr std::array n_inverse_3{1.972485E+01,  3.300943E+01, -3.915159E-01,
                                 9.855391E-03, -1.274371E-04, 7.767022E-07};
constexpr std::array n_inverse{inverse_subrange{n_inverse_1, 0.0, false},
                               inverse_subrange{n_inverse_2, 20.613, false},
                               inverse_subrange{n_inverse_3, no_end, false}};

// Type E
constexpr std::array e_reference_low{
    0.000000000000E+00,  0.586655087080E-01,  0.454109771240E-04,  -0.779980486860E-06,
    -0.258001608430E-07, -0.594525830570E-09, -0.932140586670E-11, -0.102876055340E-12,
    -0.803701236210E-15, -0.439794973910E-17, -0.164147763550E-19, -0.396736195160E-22,
    -0.558273287210E-25, -0.346578420130E-28};
constexpr std::array e_reference_high{
    0.000000000000E+00,  0.586655087100E-01, 0.450322755820E-04,  0.289084072120E-07,
    -0.330568966520E-09, 0.650244032700E-12, -0.191974955040E-15, -0.125366004970E-17,
    0.214892175690E-20,  -0.143880417820E-23, 0.359608994810E-27};
constexpr std::array e_inverse_1{0.0000000E+00,  1.6977288E+01,  -4.3514970E-01,
                                 -1.5859697E-01, -9.2502871E-02, -2.6084314E-02,
                                 -4.1360199E-03, -3.4034030E-04, -1.1564890E-05};
constexpr std::array e_inverse_2{0.0000000E+00,  1.7057035E+01, -2.3301759E-01, 6.5435585E-03,
                                 -7.3562749E-05, -1.7896001E-06, 8.4036165E-08, -1.3735879E-09,
                                 1.0629823E-11,  -3.2447087E-14};
// Types E and T have only two subranges, split at 0 mV, against three for K, J and N.
constexpr std::array e_inverse{inverse_subrange{e_inverse_1, 0.0, false},
                               inverse_subrange{e_inverse_2, no_end, false}};

// Type T
constexpr std::array t_reference_low{
    0.000000000000E+00, 0.387481063640E-01, 0.441944343470E-04, 0.118443231050E-06,
    0.200329735540E-07, 0.901380195590E-09, 0.226511565930E-10, 0.360711542050E-12,
    0.384939398830E-14, 0.282135219250E-16, 0.142515947790E-18, 0.487686622860E-21,
    0.107955392700E-23, 0.139450270620E-26, 0.797951539270E-30};
constexpr std::array t_reference_high{
    0.000000000000E+00,  0.387481063640E-01, 0.332922278800E-04,  0.206182434040E-06,
    -0.218822568460E-08, 0.109968809280E-10, -0.308157587720E-13, 0.454791352900E-16,
    -0.275129016730E-19};
constexpr std::array t_inverse_1{0.0000000E+00, 2.5949192E+01, -2.1316967E-01, 7.9018692E-01,
                                 4.2527777E-01, 1.3304473E-01, 2.0241446E-02,  1.2668171E-03};
constexpr std::array t_inverse_2{0.000000E+00,  2.592800E+01, -7.602961E-01, 4.637791E-02,
                                 -2.165394E-03, 6.048144E-05, -7.293422E-07};
constexpr std::array t_inverse{inverse_subrange{t_inverse_1, 0.0, false},
                               inverse_subrange{t_inverse_2, no_end, false}};

// The last two values are the lowest and highest accepted result in °C, both inclusive.
constexpr thermocouple_table type_k{k_reference_low, k_reference_high, &k_exponential, k_inverse,
                                    -275.0, 1377.0};
// Type J passes the same array as both low and high reference, and has no exponential term.
constexpr thermocouple_table type_j{j_reference, j_reference, nullptr, j_inverse, -215.0, 1205.0};
constexpr thermocouple_table type_n{n_reference_low, n_reference_high, nullptr, n_inverse,
                                    -275.0, 1305.0};
constexpr thermocouple_table type_e{e_reference_low, e_reference_high, nullptr, e_inverse,
                                    -205.0, 1005.0};
constexpr thermocouple_table type_t{t_reference_low, t_reference_high, nullptr, t_inverse,
                                    -275.0, 405.0};

}  // namespace

// Maps each enumerator to its table. Type t breaks to the final return, so a value outside the
// five enumerators also yields the type T table, and every path returns a table.
const thermocouple_table& table_of(thermocouple_type type) {
    switch (type) {
    case thermocouple_type::k: return type_k;
    case thermocouple_type::j: return type_j;
    case thermocouple_type::n: return type_n;
    case thermocouple_type::e: return type_e;
    case thermocouple_type::t: break;
    }
    return type_t;
}

}  // namespace morvex::protocol::its90
