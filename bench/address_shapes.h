// Latin streets and cities with diacritics: the address lines the command and
// the auto benchmarks make, so both measure the same shapes.
#ifndef NORVANE_BENCH_ADDRESS_SHAPES_H
#define NORVANE_BENCH_ADDRESS_SHAPES_H

#include <string>
#include <vector>

namespace bench_addresses {

inline const std::vector<std::string> kLatinStreets = {
    "Bürgermeister-Smidt-Straße", "Rue de l'Église", "Calle de Alcalá", "Åsgatan",
    "ulica Łódzka", "Avenue des Champs-Élysées", "Königsallee", "Piazza San Marco",
    "Rua São João", "Ørstedsgade", "Váci utca", "Şehit Muhtar Caddesi", "Nám. Míru",
    "Boulevard Saint-Germain", "Große Bäckerstraße", "Carrer de Mallorca"};
inline const std::vector<std::string> kLatinCities = {
    "Düsseldorf", "Bremen", "Kraków", "Genève", "Málaga", "São Paulo", "Zürich",
    "Île-de-France", "København", "Budapest", "İstanbul", "Praha", "Paris", "Wien",
    "Barcelona", "Reykjavík"};

}  // namespace bench_addresses

#endif
