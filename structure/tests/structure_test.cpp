#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "muffintin/muffintin.hpp"
#include "numerics/constants.hpp"
#include "structure/cif.hpp"
#include "structure/cluster.hpp"
#include "structure/crystal.hpp"
#include "structure/deck.hpp"
#include "structure/xyz.hpp"
#include "textio/errors.hpp"
#include "textio/reader.hpp"

using namespace structure;

namespace {

std::string data(const std::string& name) { return std::string(XAS_SOURCE_DIR) + "/structure/tests/data/" + name; }

Crystal crystal(const std::string& name, Occupancy rule = Occupancy::whole_only) {
    return read_cif(data(name), CifOptions{rule});
}

AtomList xyz(const std::string& text) {
    std::istringstream in(text);
    return parse_xyz(in, "file 'test.xyz'");
}

std::string deck(const Cluster& c) {
    return deck_text(assign_types(c), {"phase.dat", "xsec.dat", "c43", ""}, 0, RunSettings{});
}

// Runs f and returns the message of the exception of type E it throws; fails
// the test when it throws nothing or something else.
template <class E>
std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
        return {};
    }
    ADD_FAILURE() << "accepted";
    return {};
}

void expect_contains(const std::string& text, const std::vector<std::string>& parts) {
    for (const std::string& p : parts) EXPECT_NE(text.find(p), std::string::npos) << "'" << p << "' not in: " << text;
}

}  // namespace

// Hand-counted cells and first shells of the elementary structures, each
// read through a different way of giving the symmetry.
TEST(Structure, CellsAndFirstShells) {
    struct ShellCase {
        int atoms;
        double distance;
        const char* element;
    };
    struct Case {
        const char* file;
        const char* absorber;
        int cell_sites;
        std::vector<ShellCase> shells;
    };
    const double cu = 3.6150, ni = 3.5238, pt = 3.9231, fe = 2.8665, nio = 4.176, mga = 3.209, mgc = 5.211;
    const Case cases[] = {
        {"Cu.cif", "Cu", 4, {{12, cu / std::sqrt(2.0), "Cu"}, {6, cu, "Cu"}}},  // operations listed
        {"Pt.cif", "Pt", 4, {{12, pt / std::sqrt(2.0), "Pt"}, {6, pt, "Pt"}}},  // the older tag
        {"Ni.cif", "Ni", 4, {{12, ni / std::sqrt(2.0), "Ni"}, {6, ni, "Ni"}}},  // Hall symbol
        {"Fe.cif", "Fe", 2, {{8, fe * std::sqrt(3.0) / 2.0, "Fe"}, {6, fe, "Fe"}}},  // H-M symbol
        {"NiO.cif", "Ni", 8, {{6, nio / 2.0, "O"}, {12, nio / std::sqrt(2.0), "Ni"}}},
        {"Mg.cif", "Mg", 2, {{6, std::sqrt(mga * mga / 3.0 + mgc * mgc / 4.0), "Mg"}, {6, mga, "Mg"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Crystal x = crystal(c.file);
        EXPECT_EQ(static_cast<int>(x.cell_sites().size()), c.cell_sites);
        int images = 0;
        for (std::size_t i = 0; i < x.sites().size(); ++i) images += x.multiplicity(static_cast<int>(i));
        EXPECT_EQ(images, c.cell_sites);
        for (const CellSite& s : x.cell_sites()) {
            for (double f : s.frac) {
                EXPECT_GE(f, 0.0);
                EXPECT_LT(f, 1.0);
            }
        }
        int total = 1;
        for (const ShellCase& s : c.shells) total += s.atoms;
        const Cluster cl = build_cluster(x, {c.absorber, ""}, ClusterSize::of_atoms(total));
        ASSERT_EQ(cl.shells.size(), c.shells.size());
        ASSERT_EQ(static_cast<int>(cl.atoms.size()), total);
        EXPECT_EQ(cl.atoms[0].element, c.absorber);
        EXPECT_EQ(cl.atoms[0].position, (Vec3{0.0, 0.0, 0.0}));
        EXPECT_EQ(cl.dropped_shells, 0);
        std::size_t i = 1;
        for (std::size_t s = 0; s < c.shells.size(); ++s) {
            EXPECT_EQ(cl.shells[s].atoms, c.shells[s].atoms);
            EXPECT_NEAR(cl.shells[s].distance, c.shells[s].distance, 1e-5);
            for (int k = 0; k < c.shells[s].atoms; ++k, ++i) {
                EXPECT_EQ(cl.atoms[i].element, c.shells[s].element);
                EXPECT_EQ(cl.atoms[i].shell, static_cast<int>(s) + 1);
                EXPECT_NEAR(cl.atoms[i].distance, c.shells[s].distance, 1e-5);
            }
        }
    }
}

// Whole shells only: a number of atoms that ends inside a shell, a radius
// whose shells exceed the cluster program's 99 atoms, a radius that ends
// inside a shell.
TEST(Structure, ShellsCutWhole) {
    const Crystal cu = crystal("Cu.cif");
    const double a = 3.6150;

    // 1 + 12 + 6: 15 atoms end inside the second shell.
    const Cluster c15 = build_cluster(cu, {"Cu", ""}, ClusterSize::of_atoms(15));
    EXPECT_EQ(c15.atoms.size(), 13u);
    EXPECT_EQ(c15.dropped_shells, 1);
    EXPECT_EQ(c15.dropped_atoms, 2);
    EXPECT_NEAR(c15.radius, a / std::sqrt(2.0), 1e-9);

    // Within 7 angstrom: shells of 12, 6, 24, 12, 24, 8 (87 atoms) and then
    // 48 at a sqrt(7/2), which does not fit in 99.
    const Cluster c7 = build_cluster(cu, {"Cu", ""}, ClusterSize::within(7.0));
    EXPECT_EQ(c7.atoms.size(), 87u);
    EXPECT_EQ(c7.shells.size(), 6u);
    EXPECT_EQ(c7.dropped_shells, 1);
    EXPECT_EQ(c7.dropped_atoms, 48);
    EXPECT_NEAR(c7.radius, a * std::sqrt(3.0), 1e-9);

    // Nothing cut when the radius ends between shells.
    const Cluster c3 = build_cluster(cu, {"Cu", ""}, ClusterSize::within(3.0));
    EXPECT_EQ(c3.atoms.size(), 13u);
    EXPECT_EQ(c3.dropped_shells, 0);
    EXPECT_EQ(c3.dropped_atoms, 0);

    // A shell spread over 0.006 angstrom (3.000 and 3.006): a radius or a
    // count that ends inside it cuts it whole.
    const AtomList l = xyz("6\nspread shell\nCu 0 0 0\nO 2 0 0\nO -2 0 0\nO 0 3 0\nO 0 -3.006 0\nO 0 0 4\n");
    for (const ClusterSize size : {ClusterSize::within(3.003), ClusterSize::of_atoms(4)}) {
        const Cluster c = build_cluster(l, {"Cu", ""}, size);
        EXPECT_EQ(c.atoms.size(), 3u);
        EXPECT_EQ(c.dropped_shells, 1);
        EXPECT_EQ(c.dropped_atoms, 1);
        EXPECT_DOUBLE_EQ(c.radius, 2.0);
    }
    const Cluster whole = build_cluster(l, {"Cu", ""}, ClusterSize::within(3.01));
    ASSERT_EQ(whole.shells.size(), 2u);
    EXPECT_EQ(whole.shells[1].atoms, 2);
}

// The cluster of 43 atoms is the one of the bundled example deck (the same
// positions with the same types), and the deck text reads back through the
// deck reader of the phase-shift generator with the same atoms and types.
TEST(Structure, DeckReadsBack) {
    const TypedCluster t = assign_types(build_cluster(crystal("Cu.cif"), {"Cu", ""}, ClusterSize::of_atoms(43)));
    const std::string text = deck_text(t, {"phase.dat", "xsec.dat", "c43", ""}, 0, RunSettings{});
    std::istringstream in(text);
    const muffintin::Cluster back = muffintin::read_deck(in, "deck");
    ASSERT_EQ(back.size(), 43);
    EXPECT_EQ(back.phase_file, "phase.dat");
    EXPECT_EQ(back.xsec_file, "xsec.dat");
    EXPECT_EQ(back.lcore, 0);
    EXPECT_EQ(back.ntypes, 2);
    for (std::size_t i = 0; i < 43; ++i) {
        EXPECT_EQ(back.type[i], t.type[i]);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(back.position[i][k] * numerics::cluster::bohr_angstrom, t.cluster.atoms[i].position[k], 1e-5);
        }
    }

    std::ifstream example(std::string(XAS_SOURCE_DIR) + "/examples/cu43/deck.in");
    const muffintin::Cluster ref = muffintin::read_deck(example, "examples/cu43/deck.in");
    const auto key = [](const muffintin::Cluster& c, int i) {
        const auto& p = c.position[static_cast<std::size_t>(i)];
        return std::make_tuple(std::lround(p[0] * 1e3), std::lround(p[1] * 1e3), std::lround(p[2] * 1e3),
                               c.type[static_cast<std::size_t>(i)]);
    };
    std::set<std::tuple<long, long, long, int>> mine, theirs;
    for (int i = 0; i < 43; ++i) {
        mine.insert(key(back, i));
        theirs.insert(key(ref, i));
    }
    EXPECT_EQ(mine, theirs);
    EXPECT_EQ(key(back, 0), key(ref, 0));

    // Several types, an L edge, the experimental-data record: the reader
    // gets the atoms and the types.
    const TypedCluster nio = assign_types(build_cluster(crystal("NiO.cif"), {"Ni", ""}, ClusterSize::of_atoms(19)));
    RunSettings run;
    run.if2 = 1;
    const std::string t2 = deck_text(nio, {"ph.dat", "xs.dat", "nio", "exp.dat"}, 1, run);
    EXPECT_NE(t2.find("\nexp.dat\n"), std::string::npos);
    std::istringstream in2(t2);
    const muffintin::Cluster b2 = muffintin::read_deck(in2, "deck");
    ASSERT_EQ(b2.size(), 19);
    EXPECT_EQ(b2.lcore, 1);
    EXPECT_EQ(b2.ntypes, 3);
    EXPECT_EQ(b2.type, std::vector<int>(nio.type.begin(), nio.type.end()));

    // Records 7 to 12 read with the cluster program's free-format rules.
    run.toll_lmax = 0.001;
    run.eps = 1e-5;
    run.edge_energy = 8333.0;
    run.k_weight = 1.5;
    run.kmin = 2.0;
    run.shift = -0.05;
    std::istringstream in3(deck_text(nio, {"ph.dat", "xs.dat", "nio", "exp.dat"}, 1, run));
    textio::Reader r(in3, "deck");
    for (int i = 0; i < 3 + 1 + 19 + 1; ++i) r.skip_line();
    float toll = 0, eps = 0, ene = 0, fac = 0, esp = 0, kmin = 0, kmax = 0, dk = 0, shift = 0;
    int mmax = 0, nep = 0, iout = 0, if1 = 0, if2 = 0;
    r.read("record 7", toll, mmax, eps, nep);
    r.read("record 8", iout, if1, if2, ene, fac);
    r.read("record 9", esp);
    EXPECT_EQ(r.read_text(80, "record 10"), std::string("exp.dat") + std::string(73, ' '));
    r.read("record 11", kmin, kmax, dk);
    r.read("record 12", shift);
    EXPECT_FALSE(r.skip_line());
    EXPECT_EQ(std::make_tuple(toll, mmax, eps, nep), std::make_tuple(0.001f, 3, 1e-5f, 150));
    EXPECT_EQ(std::make_tuple(iout, if1, if2, ene, fac), std::make_tuple(1, 1, 1, 8333.0f, 1.0f));
    EXPECT_EQ(std::make_tuple(esp, kmin, kmax, dk, shift), std::make_tuple(1.5f, 2.0f, 5.5f, 0.05f, -0.05f));
}

// The same structure gives the same cluster to the byte whatever the order
// of its sites and operations, and whether it is given in P1 or with symmetry.
TEST(Structure, SameStructureSameDeck) {
    const Crystal a = crystal("NiO.cif");
    const Crystal b = crystal("NiO_reordered.cif");
    ASSERT_EQ(a.cell_sites().size(), b.cell_sites().size());
    for (std::size_t i = 0; i < a.cell_sites().size(); ++i) {
        EXPECT_EQ(a.cell_sites()[i].frac, b.cell_sites()[i].frac);
        EXPECT_EQ(a.sites()[static_cast<std::size_t>(a.cell_sites()[i].site)].label,
                  b.sites()[static_cast<std::size_t>(b.cell_sites()[i].site)].label);
    }
    for (const char* element : {"Ni", "O"}) {
        EXPECT_EQ(deck(build_cluster(a, {element, ""}, ClusterSize::within(6.0))),
                  deck(build_cluster(b, {element, ""}, ClusterSize::within(6.0))));
    }

    const Crystal sym = crystal("Cu.cif");
    const Crystal p1 = crystal("Cu_P1.cif");
    ASSERT_EQ(sym.cell_sites().size(), p1.cell_sites().size());
    for (std::size_t i = 0; i < sym.cell_sites().size(); ++i) EXPECT_EQ(sym.cell_sites()[i].frac, p1.cell_sites()[i].frac);
    EXPECT_EQ(deck(build_cluster(sym, {"Cu", ""}, ClusterSize::of_atoms(79))),
              deck(build_cluster(p1, {"Cu", "Cu1"}, ClusterSize::of_atoms(79))));
}

// Two inequivalent Fe sites: listed with multiplicities; a label is needed;
// the types per element or per site, numbered by first appearance.
TEST(Structure, InequivalentSites) {
    const Crystal x = crystal("two_fe_sites.cif");
    const std::vector<SiteCount> fe = sites_of(x, "Fe");
    ASSERT_EQ(fe.size(), 2u);
    EXPECT_EQ(fe[0].label, "Fe1");
    EXPECT_EQ(fe[0].multiplicity, 1);
    EXPECT_EQ(fe[1].label, "Fe2");
    EXPECT_EQ(fe[1].multiplicity, 2);

    const std::string why =
        message_of<textio::InputError>([&] { build_cluster(x, {"Fe", ""}, ClusterSize::within(3.0)); });
    expect_contains(why, {"two_fe_sites.cif", "Fe1 (multiplicity 1)", "Fe2 (multiplicity 2)"});
    expect_contains(message_of<textio::InputError>([&] { build_cluster(x, {"Fe", "Fe9"}, ClusterSize::within(3.0)); }),
                    {"Fe9", "Fe1", "Fe2"});

    // About Fe2 (0, 1/2, 1/2): 4 Fe2 at a/sqrt(2), then at 2.5 angstrom
    // 4 O1 and 4 Fe1 (O first: smaller Z).
    const Cluster c = build_cluster(x, {"Fe", "Fe2"}, ClusterSize::within(2.6));
    ASSERT_EQ(c.atoms.size(), 13u);
    EXPECT_EQ(c.atoms[0].label, "Fe2");
    ASSERT_EQ(c.shells.size(), 2u);
    EXPECT_EQ(c.shells[0].atoms, 4);
    EXPECT_NEAR(c.shells[0].distance, 3.0 / std::sqrt(2.0), 1e-9);
    EXPECT_EQ(c.shells[1].atoms, 8);
    EXPECT_NEAR(c.shells[1].distance, 2.5, 1e-9);
    for (std::size_t i = 1; i < 13; ++i) EXPECT_EQ(c.atoms[i].label, i < 5 ? "Fe2" : i < 9 ? "O1" : "Fe1");

    const std::vector<int> per_element{1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 2};
    const std::vector<int> per_site{1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
    const TypedCluster by_element = assign_types(c, TypeRule::per_element);
    EXPECT_EQ(by_element.type, per_element);
    ASSERT_EQ(by_element.types.size(), 3u);
    EXPECT_EQ(by_element.types[0].label, "Fe2");
    EXPECT_EQ(by_element.types[1].element, "Fe");
    EXPECT_EQ(by_element.types[1].atoms, 8);
    EXPECT_EQ(by_element.types[2].element, "O");
    const TypedCluster by_site = assign_types(c, TypeRule::per_site);
    EXPECT_EQ(by_site.type, per_site);
    EXPECT_EQ(by_site.types[3].label, "Fe1");
}

// Partly occupied positions: refused, naming the labels and the way out;
// with the majority rule the larger species takes the position.
TEST(Structure, Occupancy) {
    const std::string why = message_of<textio::InputError>([] { crystal("CuAu_mixed.cif"); });
    expect_contains(why, {"CuAu_mixed.cif", "Cu1", "Au1", "0.750", "majority"});

    const Crystal m = crystal("CuAu_mixed.cif", Occupancy::majority);
    ASSERT_EQ(m.sites().size(), 1u);
    EXPECT_EQ(m.sites()[0].label, "Cu1");
    EXPECT_EQ(m.dropped_labels(), std::vector<std::string>{"Au1"});
    EXPECT_EQ(m.cell_sites().size(), 4u);
    const Cluster c = build_cluster(m, {"Cu", ""}, ClusterSize::of_atoms(13));
    EXPECT_EQ(c.atoms.size(), 13u);
    EXPECT_NEAR(c.shells[0].distance, 3.75 / std::sqrt(2.0), 1e-9);
    expect_contains(message_of<textio::InputError>([&] { sites_of(m, "Au"); }), {"no Au"});
}

// Every refusal of the CIF reader names the file and what is wrong.
TEST(Structure, CifRefusals) {
    const std::string cell =
        "data_t\n_cell_length_a 4\n_cell_length_b 4\n_cell_length_c 4\n"
        "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n";
    const std::string p1 = "_symmetry_equiv_pos_as_xyz 'x,y,z'\n";
    const std::string head = "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
    struct Case {
        std::string text;
        bool input_error;  // every CIF refusal is input refused (status 2); kept for the table's reading
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"data_t\n_cell_length_a 4\n_cell_length_b 4\n_x 'open\n", true, {"line 4", "CIF"}},
        {"data_t\nloop_\n_a\n_b\n1 2 3\n", true, {"line 2"}},
        {"data_t\n_cell_length_a 4\n_cell_length_c 4\n" + p1 + head + "Cu 0 0 0\n", true,
         {"_cell_length_b", "_cell_angle_alpha"}},
        {cell + p1 + "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\nCu 0 0\n", true,
         {"_atom_site_fract_z"}},
        {cell + p1, true, {"no atom sites"}},
        {cell + head + "Cu 0 0 0\n", true, {"no symmetry"}},
        {cell + "_symmetry_space_group_name_H-M 'Q 9'\n" + head + "Cu 0 0 0\n", true, {"'Q 9'"}},
        {cell + "_symmetry_equiv_pos_as_xyz 'x,y,w'\n" + head + "Cu 0 0 0\n", true, {"x,y,w"}},
        {cell + "loop_\n_symmetry_equiv_pos_as_xyz\nx,y,z\n-x,y,z\n-y,x,z\n" + head + "Cu 0 0 0\n", true,
         {"do not form a group"}},
        {cell + p1 + head + "Cu 0 zero 0\n", true, {"Cu", "_atom_site_fract_y", "zero"}},
        {cell + p1 + head + "Qq1 0 0 0\n", true, {"Qq1", "no element"}},
        {cell + p1 + head + "Cu1 0 0 0\nCu1 0.5 0.5 0.5\n", true, {"two sites", "Cu1"}},
        {cell + p1 + head + "Cu1 0 0 0\nO1 0.05 0 0\n", false, {"Cu1", "O1", "0.2000", "angstrom apart"}},
        {cell + p1 + head + "Cu1 0.5 0 0.99\nO1 0.5 0.98 0.01\n", false, {"Cu1", "O1", "0.1131"}},  // across faces
        {cell + p1 + "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                     "_atom_site_occupancy\nCu1 0 0 0 0.9\n",
         false, {"Cu1", "0.900", "majority"}},
        {cell + p1 + "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                     "_atom_site_occupancy\nCu1 0 0 0 1.5\n",
         true, {"Cu1", "occupancy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto f = [&] { parse_cif(c.text, "t.cif"); };
        const std::string why = message_of<textio::InputError>(f);
        expect_contains(why, c.parts);
        expect_contains(why, {"t.cif"});
    }
    expect_contains(message_of<textio::InputError>([] { read_cif(data("none.cif")); }), {"none.cif", "cannot be read"});
    expect_contains(message_of<textio::InputError>([] { read_cif(data("unterminated.cif")); }),
                    {"unterminated.cif", "line 13", "unterminated text field"});
}

// Refusals of the cluster: an element the structure lacks, a size that holds
// no whole shell, sizes out of range, two atoms too close, too many types.
TEST(Structure, ClusterRefusals) {
    const Crystal cu = crystal("Cu.cif");
    expect_contains(message_of<textio::InputError>([&] { build_cluster(cu, {"Zn", ""}, ClusterSize::within(3.0)); }),
                    {"Cu.cif", "no Zn", "Cu"});
    expect_contains(message_of<textio::InputError>([&] { build_cluster(cu, {"Xx", ""}, ClusterSize::within(3.0)); }),
                    {"'Xx'"});
    expect_contains(message_of<textio::InputError>([&] { build_cluster(cu, {"Cu", ""}, ClusterSize::of_atoms(12)); }),
                    {"one whole shell", "12 atoms at 2.5562", "12 atoms"});
    expect_contains(message_of<textio::InputError>([&] { build_cluster(cu, {"Cu", ""}, ClusterSize::within(2.5)); }),
                    {"one whole shell", "within 2.5000"});
    for (const ClusterSize bad : {ClusterSize::of_atoms(1), ClusterSize::of_atoms(100), ClusterSize::within(-1.0),
                                  ClusterSize::within(std::nan(""))}) {
        message_of<textio::InputError>([&] { build_cluster(cu, {"Cu", ""}, bad); });
    }

    const AtomList close = xyz("3\n\nCu 0 0 0\nO 2 0 0\nO 2 0.3 0\n");
    expect_contains(message_of<textio::InputError>([&] { build_cluster(close, {"Cu", ""}, ClusterSize::within(3.0)); }),
                    {"test.xyz", "O1", "O2", "0.3000"});
    expect_contains(message_of<textio::InputError>([&] { build_cluster(close, {"O", "O1"}, ClusterSize::within(3.0)); }),
                    {"O1 (line 4)", "O2 (line 5)", "0.3000"});

    // Seven elements: more types than the cluster program holds.
    const AtomList seven = xyz("7\n\nCu 0 0 0\nO 2 0 0\nN -2 0 0\nC 0 2 0\nB 0 -2 0\nF 0 0 2\nS 0 0 -2\n");
    const Cluster c = build_cluster(seven, {"Cu", ""}, ClusterSize::within(6.0));
    expect_contains(message_of<textio::CannotCompute>([&] { assign_types(c); }), {"7 atom types", "at most 6"});
}

TEST(Structure, Xyz) {
    const AtomList l = xyz("3\n a comment \ncu 0 0 0\nO 1.5 0 0.0\r\nCu\t-1.5 0 0\n\n");
    EXPECT_EQ(l.comment, " a comment ");
    ASSERT_EQ(l.atoms.size(), 3u);
    EXPECT_EQ(l.atoms[0].element, "Cu");
    EXPECT_EQ(l.atoms[0].label, "Cu1");
    EXPECT_EQ(l.atoms[2].label, "Cu2");
    EXPECT_EQ(l.atoms[2].z, 29);
    EXPECT_EQ(l.atoms[2].line, 5);
    EXPECT_EQ(l.atoms[1].position, (Vec3{1.5, 0.0, 0.0}));

    struct Case {
        const char* text;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"", {"line 1", "number of atoms"}},
        {"two\n\nCu 0 0 0\n", {"line 1", "'two'"}},
        {"0\n\n", {"line 1", "at least 1"}},
        {"2\n\nCu 0 0 0\nO 1 x 0\n", {"line 4", "'Symbol x y z'", "'O 1 x 0'"}},
        {"2\n\nCu 0 0 0\nO 1 0\n", {"line 4", "'Symbol x y z'"}},
        {"2\n\nCu 0 0 0\nO 1 0 0 7\n", {"line 4", "'Symbol x y z'"}},
        {"2\n\nCu 0 0 0\nXq 1 0 0\n", {"line 4", "'Xq'"}},
        {"3\n\nCu 0 0 0\nO 1 0 0\n", {"line 5", "after 2 atoms", "says 3"}},
        {"2\n\nCu 0 0 0\nO 1 0 0\n\nO 2 0 0\n", {"line 6", "more atom lines", "2"}},
        {"1\n", {"line 2", "comment"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expect_contains(message_of<textio::InputError>([&] { xyz(c.text); }), c.parts);
        expect_contains(message_of<textio::InputError>([&] { xyz(c.text); }), {"test.xyz"});
    }
    expect_contains(message_of<textio::InputError>([] { read_xyz(data("none.xyz")); }), {"none.xyz"});

    // Several atoms of the absorbing element: a label picks one.
    expect_contains(message_of<textio::InputError>([&] { build_cluster(l, {"Cu", ""}, ClusterSize::within(4.0)); }),
                    {"Cu1 (multiplicity 1)", "Cu2 (multiplicity 1)"});
    const Cluster c = build_cluster(l, {"Cu", "Cu2"}, ClusterSize::within(4.0));
    ASSERT_EQ(c.atoms.size(), 3u);
    EXPECT_EQ(c.atoms[1].label, "Cu1");
    EXPECT_EQ(c.atoms[1].position, (Vec3{1.5, 0.0, 0.0}));
    EXPECT_EQ(c.atoms[2].label, "O1");
    EXPECT_EQ(c.atoms[2].position, (Vec3{3.0, 0.0, 0.0}));
}

// Values the cluster program would refuse or misread are refused before a
// deck is written.
TEST(Structure, DeckRefusals) {
    const TypedCluster t = assign_types(build_cluster(crystal("Cu.cif"), {"Cu", ""}, ClusterSize::of_atoms(13)));
    const DeckFiles good{"phase.dat", "xsec.dat", "c13", ""};
    EXPECT_EQ(deck_text(t, good, 0, RunSettings{}).substr(0, 26), "phase.dat\nxsec.dat\nc13\n13\n");
    struct Case {
        DeckFiles files;
        int lcore;
        RunSettings run;
        const char* expected;
    };
    RunSettings low_m;
    low_m.mmax = 1;
    RunSettings experiment;
    experiment.if2 = 1;
    RunSettings infinite;
    infinite.eps = HUGE_VAL;
    const Case cases[] = {
        {{"phase.dat", "xsec.dat", "c1", ""}, 0, {}, "common string"},
        {{"phase.dat", "xsec.dat", "a/b", ""}, 0, {}, "common string"},
        {{"", "xsec.dat", "c13", ""}, 0, {}, "phase-shift file"},
        {{"phase.dat", std::string(81, 'x'), "c13", ""}, 0, {}, "80 characters"},
        {{"phase\n.dat", "xsec.dat", "c13", ""}, 0, {}, "line break"},
        {good, 4, {}, "lcore"},
        {good, 1, low_m, "Mmax"},
        {good, 0, experiment, "experimental data file"},
        {good, 0, infinite, "EPS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        expect_contains(message_of<textio::InputError>([&] { deck_text(t, c.files, c.lcore, c.run); }), {c.expected});
    }
}
