"""Building blocks of the generated corpus: the annotated document builder
and the factories of people, companies, addresses, places and the numbers
that surround them (dates, phones, IBANs: unlabelled, so that the tagger
learns they are no names)."""
import os
import random
import unicodedata

# Frequent given names by sex, of the origins German documents show most; the
# full lexicon (all origins) is drawn from as well.
MALE = """Thomas Michael Andreas Stefan Frank Markus Christian Peter Klaus Jürgen Wolfgang Martin
Uwe Dieter Günter Ingo Horst Manfred Rainer Gerhard Karl-Heinz Hans-Peter Bernd Ralf Jörg Matthias
Alexander Sebastian Tobias Daniel Florian Jan Lukas Felix Jonas Leon Maximilian Paul Niklas Tim
Philipp Moritz Benedikt Henning Heinz-Werner Friedrich Erwin Holger Sven Torsten Dirk Olaf Mehmet
Ahmet Mustafa Murat Emre Hüseyin Ali Can Burak Piotr Tomasz Krzysztof Paweł Łukasz Marek Sergej
Dmitrij Andrej Wladimir Oleksandr Giovanni Marco Luca Alessandro Francesco Ivan Josip Marko Tomislav
Duc Minh Hung Omar Karim Youssef Ahmad Mohammed Samir Patrick James John Kevin Dennis Marcel
Nikolaos Dimitrios Arben Edin Heiner Lars Kai Volker Achim Benno Detlef Gerd""".split()
FEMALE = """Sabine Petra Claudia Susanne Andrea Birgit Monika Ursula Renate Helga Heike Gisela Bärbel
Karin Ingrid Brigitte Christine Elke Martina Anja Nicole Stefanie Julia Katharina Sarah Laura Anna
Lena Lea Hannah Sophie Marie Johanna Charlotte Franziska Miriam Carolin Anna-Lena Rosemarie
Gabriele Dagmar Ute Gudrun Hildegard Elfriede Ayşe Fatma Emine Zeynep Elif Merve Agnieszka
Katarzyna Małgorzata Joanna Olga Natalja Swetlana Tatjana Jelena Olena Giulia Francesca Chiara
Ana Ivana Marija Thi Lan Linh Huong Fatima Amina Layla Mariam Emily Sarah Jennifer Jessica
Eleni Drita Emina Ines Vanessa Nadine Simone Silke Kerstin Tanja Yvonne Doris""".split()

FREQUENT_SURNAMES = """Müller Schmidt Schneider Fischer Weber Meyer Wagner Becker Schulz Hoffmann
Schäfer Koch Bauer Richter Klein Wolf Schröder Neumann Schwarz Zimmermann Braun Krüger Hofmann
Hartmann Lange Schmitt Werner Schmitz Krause Meier Lehmann Schmid Schulze Maier Köhler Herrmann
König Walter Mayer Huber Kaiser Fuchs Peters Lang Scholz Möller Weiß Jung Hahn Schubert Vogel
Friedrich Keller Günther Frank Berger Winkler Roth Beck Lorenz Baumann Franke Albrecht Schuster
Simon Ludwig Böhm Winter Kraus Martin Schumacher Krämer Vogt Stein Jäger Otto Sommer Groß Seidel
Heinrich Brandt Haas Schreiber Graf Schulte Dietrich Ziegler Kuhn Kühn Pohl Engel Horn Busch
Bergmann Thomas Voigt Sauer Arnold Wolff Pfeiffer Yılmaz Kaya Demir Şahin Çelik Öztürk Aydın
Nowak Kowalski Wiśniewski Lewandowski Petrow Iwanow Schewtschenko Rossi Russo Esposito Romano
Horvat Kovačević Babić Nguyen Tran Pham Le Al-Hassan Haddad Khalil Smith Brown O'Connor
Papadopoulos Berisha Hodžić""".split()

# Surname roots and endings to build surnames that no lexicon holds, so that
# the tagger learns names from their context and shape, not from lists alone.
SURNAME_HEADS = """Brink Ter Wester Oster Nor Hol Kamp Berg Lin Ross Stein Wald Eich Hage Bruck Mühl
Hass Kett Loh Rade Fels Diek Schul Heid Grot Bren Wit Ul Stal Ruth Mer Hein Dreh Kress Lud Wes
Baum Hell Tamm Kirch Rott Ebb Uhl Fähn Gern Hüb Plett Reim Sieb Trost Wend Zell""".split()
SURNAME_TAILS = """hoff horst kamp mann meyer meier ert ke ler inger bach berg feld haus brink kötter
dorf hagen ing rath wein sen ner ling hardt hold bold ecker egger huber lechner rieder kemper""".split()

FIRM_HEADS = """Rhein Nord Süd Alpen Elb Main Isar Donau Weser Ruhr Hansa Sonnen Stern Lichten Wald
Berg Blau Grün Gold Silber Falken Adler Löwen Eichen Linden Tannen Meer Küsten Ost West Fluss
Brücken Burg Mühlen Feld Quell Kristall Nebel Winter Sommer Morgen""".split()
FIRM_TAILS = """blick tal feld hof haus stein werk bau burg quelle garten glanz park turm horn wind
weg land licht grund ufer tor""".split()
TECH_HEADS = "Data Medi Info Tech Inno Pro Euro Con Neo Tri Ad Ver Omni Vita Astra Terra Lumi Nexa".split()
TECH_TAILS = "vio tec tronic sys net plan med log nova lux tex soft link form gate".split()

STREET_ROOTS = """Haupt Bahnhof Kirch Schul Garten Wiesen Feld Mühlen Markt Post Sand Berg Tal Burg
Schloss Park Rosen Tulpen Wald Bach Brunnen Linden Eichen Birken Ahorn Kastanien Buchen Tannen
Holunder Flieder Goethe Schiller Mozart Beethoven Lessing Herder Kant Uhland Bismarck Humboldt
Luther Händel Bach Dürer Fontane Heine Brahms Wieland Stifter Körner Hölderlin Eichendorff
Gutenberg Kepler Röntgen Leibniz Amsel Drossel Finken Lerchen Sonnen Morgen Wind Stern
Blumen Hafen Kanal Brücken Zeppelin Industrie Gewerbe Friedhof Anger Weiher Teich Hoch Nord
Süd Ost West Ring Ufer""".split()
STREET_SUFFIXES = [("straße", 40), ("str.", 12), ("strasse", 3), ("weg", 14), ("allee", 5),
                   ("platz", 4), ("ring", 4), ("gasse", 3), ("damm", 2), ("ufer", 1),
                   ("chaussee", 1), ("steig", 1), ("pfad", 1), ("markt", 1), ("hof", 1),
                   ("graben", 1), ("kamp", 1), ("berg", 1)]
STREET_WORDS = ["Straße", "Str.", "Allee", "Weg", "Platz", "Ring", "Damm", "Chaussee", "Landstraße",
                "Heerstraße", "Ufer"]
STREET_PREFIXED = """Am Mühlbach|Am Markt|Am Anger|Am Sportplatz|Am Steinbruch|Am Kirchberg|An der Alster|
An der Kirche|An den Eichen|Auf dem Berg|Auf der Höhe|Im Winkel|Im Wiesengrund|Im Tal|In der Aue|
Zur Linde|Zum Sportplatz|Zur Mühle|Hinter dem Dorfe|Alte Gasse|Alter Markt|Neue Straße|
Große Bleiche|Kleine Bergstraße|Lange Reihe|Unter den Linden|Hohe Straße|Obere Dorfstraße|
Am Hauptbahnhof|Am Rathaus|In den Gärten|Auf der Bult|Am Kanal|An der Wuhlheide""".replace("\n", "").split("|")

LEGAL_FORMS = [("GmbH", 40), ("GmbH & Co. KG", 12), ("AG", 8), ("UG (haftungsbeschränkt)", 5),
               ("KG", 5), ("OHG", 3), ("GbR", 3), ("e.K.", 3), ("eG", 2), ("SE", 2), ("KGaA", 1),
               ("mbH", 2), ("PartG mbB", 2), ("Ltd.", 1), ("Inc.", 1), ("LLC", 1), ("S.A.", 1),
               ("B.V.", 1), ("S.r.l.", 1), ("sp. z o.o.", 1), ("VVaG", 1), ("gGmbH", 1), ("UG", 1),
               ("Gesellschaft mbH", 1), ("AG & Co. KG", 1), ("Lda.", 1), ("SAS", 1), ("SARL", 1),
               ("Sp. z o.o.", 1), ("s.r.o.", 1), ("Kft.", 1), ("GesmbH", 1), ("Sàrl", 1), ("S.p.A.", 1),
               ("ApS", 1), ("S.L.", 1), ("s.c.", 1), ("a.s.", 1), ("BV", 1), ("S.n.c.", 1)]
ORG_WORDS = """Bau Immobilien Holding Verwaltungs Handels Consulting Logistik Software Technik Service
Gruppe Wohnbau Hausverwaltung Elektro Sanitär Transporte Spedition Metallbau Medien Energie
Grundbesitz Beteiligungs Projektentwicklung Dachdeckerei Gebäudereinigung Autohaus Möbel Reisen
Systemtechnik Maschinenbau Steuerberatung Finanzberatung Vermögensverwaltung Versicherungs
Vertriebs Gastronomie Pflegedienst Haustechnik Fliesen Malerbetrieb Druckerei Brauerei Bäckerei
Werbeagentur Ingenieurbüro Zimmerei Fahrzeugbau Textil Solar Digital Invest Wohnwelt Möbelhaus
Einrichtungshaus Gebäudedienste Objektbau Kontor Handelskontor Agrar Dienstleistungen Bauunternehmung
Haushaltsgeräte Küchenstudio Gartenbau Landschaftsbau Personaldienste Zeitarbeit Catering Event
Sicherheitsdienst Fenstertechnik Bedachungen Immobilienverwaltung Objektverwaltung Wohnungsverwaltung
Makler Immobilienmakler Mobile Mobilfunk Telecom Netz Finanz Capital Partners Ventures Labs""".split()
# Trades named as two with a shared part, as firm names often are.
ORG_WORDS += ["Hoch- und Tiefbau", "Garten- und Landschaftsbau", "Heizungs- und Sanitärtechnik",
              "Sanitär- und Heizungstechnik", "Bau- und Möbeltischlerei", "Elektro- und Haustechnik",
              "Dach- und Fassadenbau", "Maler- und Lackierbetrieb", "Immobilien- und Hausverwaltung",
              "Steuer- und Wirtschaftsberatung", "Fenster- und Türenbau", "Kälte- und Klimatechnik"]
HEAD_ORG_WORDS = """Autohaus Hausverwaltung Bäckerei Brauerei Malerbetrieb Ingenieurbüro Zahnarztpraxis
Druckerei Spedition Gebäudereinigung Dachdeckerei Zimmerei Fliesenfachbetrieb Metzgerei
Steuerkanzlei Rechtsanwaltskanzlei Kanzlei Physiotherapiepraxis Hotel Gasthaus Pension
Fahrschule Sanitätshaus Apotheke Optik Elektro Schreinerei Gärtnerei Getränkehandel Radiologie
Praxis Studio Zentrum Groupe Hôtel Ristorante Trattoria Weinhandlung Parkett Umzüge Notariat
Notarpraxis Maklerbüro""".split()
INSURERS = ["Versicherung", "Lebensversicherung", "Krankenversicherung", "Rechtsschutzversicherung",
            "Sachversicherung", "Allgemeine Versicherung"]
BANK_WORDS = ["Bank", "Privatbank", "Bankhaus", "Volksbank", "Raiffeisenbank", "Sparda-Bank",
              "Kreditbank", "Direktbank"]

REGION_ADJ = """Westfälische Badische Bayerische Hessische Sächsische Thüringische Pfälzische
Oldenburgische Märkische Rheinische Schwäbische Fränkische Holsteinische Lippische Mecklenburgische
Ostfriesische Saarländische Hanseatische Norddeutsche Süddeutsche Mitteldeutsche""".split()
FIRM_REGIONS = """Hessen Bayern Sachsen Franken Schwaben Nord Süd West Ost Rhein-Main Neckar Ruhr Elbe Saar
Mosel Allgäu Bodensee Rheinland Westfalen Niederrhein Oberland""".split()
CLUB_NAMES = """Eintracht Germania Borussia Concordia Fortuna Blau-Weiß Rot-Weiß Viktoria Alemannia
Frisch-Auf Harmonie""".split()
TRADES = """Juwelier Optik Friseursalon Blumenhaus Schuhhaus Modehaus Weingut Metzgerei Reisebüro
Fahrradhaus Buchhandlung Café Pizzeria Restaurant Gasthof Tierarztpraxis Zahnarztpraxis Praxis
Kosmetikstudio Fotostudio Musikschule Tanzschule Sanitätshaus Raumausstattung""".split()
# Firms that trade under a name without a legal form: trades, practices,
# hotels and restaurants, as named on invoices, in letters and in minutes.
BARE_HEADS = """Gartenpflege Malerwerkstatt Bodenbeläge Holzbau Dachtechnik Fensterbau Hausmeisterservice
Reinigungsservice Augenarztpraxis Hautarztpraxis Tagesklinik Physiotherapie Ergotherapie Logopädie
Zahnlabor Fitnessstudio Yogastudio Autowerkstatt Reifenservice Weinstube Brauhaus Landgasthof
Gästehaus Ferienhof Bistro Hofladen Schlüsseldienst Glaserei Polsterei Steinmetz Nuklearmedizin
Kardiologie Tierklinik Hörakustik Orthopädietechnik Kfz-Service Containerdienst Baumpflege
Kfz-Gutachten Reha-Zentrum Versandhaus Wohnbau Fliesen-Kontor Frischküche Gesundheitszentrum Pflegedienst
Physio-Zentrum Bestattungshaus Umzugsunternehmen Reisedienst Forderungsmanagement Inkasso-Service
Heizungsbau Badstudio Küchenwerkstatt Treppenbau Innenausbau Bodenstudio Fliesenstudio""".split()
BARE_MIDDLES = ["Studio", "Werkstatt", "Manufaktur", "Atelier", "Haus", "Fachbetrieb"]
LANDMARKS = """Kurpark Stadtwald Marktplatz Lindenplatz Mühlenteich Wasserturm Schlossberg Elbufer Rathausplatz
Domplatz Stadttor Hafenbecken Nordbad Südpark Westend Ostertor Kirchberg Mühlbach Weinberg
Sonnenhang Lindenhof Burggraben Kreuzberg Goetheplatz""".split()


FIRM_KINDS = ["Rechtsanwaltsgesellschaft mbH", "Steuerberatungsgesellschaft mbH",
              "Wirtschaftsprüfungsgesellschaft mbH", "Legal Rechtsanwaltsgesellschaft mbH",
              "Partners Rechtsanwälte PartG mbB", "Advisory GmbH", "Treuhand GmbH"]
DEPARTMENTS = """Schadenabteilung Kraftfahrt|Privatkundenberatung|Forderungsmanagement|Pfändungsstelle|
Kundenservice|Vertragsabteilung|Rechtsabteilung|Personalabteilung|Buchhaltung|Mahnabteilung|
Baufinanzierung|Firmenkundenbetreuung|Leistungsabteilung|Sachbearbeitung Hausrat|Hausverwaltung
|Vermietung|Nachlassabteilung|Geschäftsstelle|Poststelle|Bereich Sanierung|Kraftfahrt-Schaden|Kfz-Schaden|
Sach-Schaden|Leben-Service|Kredit-Service|Immobilien-Center|Privatkunden-Service|Firmenkunden-Center""".replace("\n", "").split("|")
STREET_NOUNS = "Baum Wall Tor Graben Markt Stieg Kamp Bogen Hof Deich Feld Anger Berg Steinweg Mühlenweg".split()
DISTRICT_SUFFIXES = ["Nord", "Süd", "Ost", "West", "Mitte", "Altstadt", "Innenstadt"]
FOREIGN_ADDRESSES = [
    ("{s} {n}, {c4} {city}, Österreich", ["Mariahilfer Straße", "Landstraßer Hauptstraße", "Herrengasse", "Getreidegasse", "Linzer Straße"], ["Wien", "Graz", "Linz", "Salzburg", "Innsbruck"], "c4", "AT"),
    ("{s} {n}, CH-{c4} {city}", ["Bahnhofstrasse", "Seestrasse", "Hauptgasse", "Marktgasse", "Zürichstrasse"], ["Zürich", "Basel", "Bern", "Luzern", "St. Gallen"], "c4", "CH"),
    ("ul. {s} {n}, {cpl} {city}, {country}", ["Długa", "Portowa", "Mickiewicza", "Kościuszki", "Polna", "Lipowa"], ["Gdańsk", "Szczecin", "Poznań", "Kraków", "Wrocław", "Łódź"], "pl", "PL"),
    ("{s} {n}, {c4} {nl} {city}, Niederlande", ["Keizersgracht", "Prinsengracht", "Stationsweg", "Kerkstraat"], ["Amsterdam", "Utrecht", "Rotterdam", "Venlo", "Enschede"], "nl", "NL"),
    ("Via {s} {n}, {c5} {city}, Italien", ["Roma", "Garibaldi", "Mazzini", "Dante", "Verdi"], ["Milano", "Torino", "Bologna", "Verona", "Napoli"], "c5", "IT"),
    ("{n} rue {s}, {c5} {city}, Frankreich", ["de la Paix", "Victor Hugo", "du Marché", "des Lilas"], ["Paris", "Lyon", "Strasbourg", "Metz", "Lille"], "c5", "FR"),
    ("{s} Cad. No. {n}, {c5} {city}, Türkei", ["Atatürk", "Cumhuriyet", "İstiklal", "Gazi"], ["İstanbul", "Ankara", "İzmir", "Bursa", "Antalya"], "c5", "TR"),
    ("Via {s} {n}, {c5} {city} ({pv}), Italia", ["Roma", "Nazionale", "Cavour", "XX Settembre", "del Corso"], ["Roma", "Firenze", "Bolzano", "Trento", "Genova"], "c5", "IT"),
    ("Piazza {s} {n}\n{c5} {city}\nItalien", ["della Repubblica", "Duomo", "San Marco", "Garibaldi"], ["Firenze", "Venezia", "Padova", "Bergamo"], "c5", "IT"),
    ("Rua {s}, {n}\n{cpt} {city}\nPortugal", ["Augusta", "do Carmo", "das Flores", "de Santa Catarina", "Garrett"], ["Lisboa", "Porto", "Braga", "Coimbra", "Faro"], "pt", "PT"),
    ("Rua {s} {n}, {cpt} {city}, Portugal", ["Augusta", "do Ouro", "da Prata", "Formosa"], ["Lisboa", "Porto", "Aveiro", "Setúbal"], "pt", "PT"),
    ("ul. {s} {n}/{n}\n{cpl} {city}\nPolska", ["Marszałkowska", "Piotrkowska", "Floriańska", "Grunwaldzka"], ["Warszawa", "Łódź", "Kraków", "Gdynia"], "pl", "PL"),
    ("{n}, avenue {s}\nF-{c5} {city}", ["Jean Jaurès", "de la Gare", "Foch", "du Général Leclerc"], ["Mulhouse", "Colmar", "Nancy", "Reims", "Bordeaux"], "c5", "FR"),
    ("{s} {n}\n{c4} {nl} {city}\nNederland", ["Herengracht", "Oudegracht", "Dorpsstraat", "Markt"], ["Den Haag", "Eindhoven", "Groningen", "Maastricht"], "nl", "NL"),
    ("{s} {n}\nA-{c4} {city}", ["Kärntner Straße", "Annenstraße", "Hauptplatz", "Linzer Gasse", "Getreidegasse"], ["Wien", "Graz", "Klagenfurt", "Villach", "Leoben", "Bregenz"], "c4", "AT"),
    ("{s} {n}\nCH-{c4} {city}", ["Dorfstrasse", "Bahnhofplatz", "Rue du Rhône", "Via Nassa", "Spitalgasse"], ["Genf", "Lugano", "Winterthur", "Zug", "Chur"], "c4", "CH"),
    ("{s} {n}, B-{c4} {city}", ["Rue Neuve", "Meir", "Avenue Louise", "Veldstraat"], ["Brüssel", "Antwerpen", "Gent", "Lüttich"], "c4", "BE"),
    ("Calle {s} {n}, {fl}\n{c5} {city}\n{es}", ["de Alcalá", "Mayor", "de Serrano", "del Carmen", "Real"], ["Madrid", "Valencia", "Sevilla", "Zaragoza", "Málaga"], "c5", "ES"),
    ("Avenida {s} {n}, {c5} {city}, {es}", ["Diagonal", "de la Constitución", "del Puerto", "de América"], ["Barcelona", "Alicante", "Bilbao", "Palma"], "c5", "ES"),
    ("{s} {n}/{m}, {ccz} {city}, {cz}", ["Tovární", "Nádražní", "Masarykova", "Husova", "Palackého"], ["Liberec", "Plzeň", "Brno", "Ostrava", "Praha 4"], "cz", "CZ"),
    ("{n} {s}, {city}, {ie}", ["Griffith Avenue", "Main Street", "Patrick Street", "Church Road"], ["Dublin 9", "Cork", "Galway", "Limerick"], "ie", "IE"),
    ("{n} {s}\n{city} {uk}\n{gb}", ["High Street", "Station Road", "King's Road", "Victoria Street"], ["London", "Manchester", "Leeds", "Bristol"], "uk", "GB"),
    ("{s} {n}, {c4} {city}, {dk}", ["Vesterbrogade", "Nørregade", "Strandvejen", "Søndergade"], ["København V", "Aarhus C", "Odense", "Aalborg"], "c4", "DK"),
    ("{s} {n}, {c5} {city}, Schweden", ["Drottninggatan", "Storgatan", "Kungsgatan"], ["Stockholm", "Göteborg", "Malmö"], "c5", "SE"),
    ("{s} utca {n}., H-{c4} {city}", ["Váci", "Andrássy", "Rákóczi", "Kossuth"], ["Budapest", "Győr", "Pécs", "Szeged"], "c4", "HU"),
    ("{s} {n}\n{c4} {city}\n{be}", ["Rue de la Gare", "Chaussée de Liège", "Rue du Moulin", "Kirchstraße", "Bahnhofstraße", "Place Saint-Lambert", "Grote Markt", "Stationsstraat", "Kerkstraat"], ["Eupen", "Sankt Vith", "Kelmis", "Liège", "Namur", "Leuven", "Hasselt", "Bruxelles", "Mons"], "c4", "BE"),
    ("{s} {n}, B-{c4} {city}, {be}", ["Rue de Namur", "Avenue de la Toison d'Or", "Boulevard d'Avroy", "Nieuwstraat", "Meir", "Bergstraße"], ["Bruxelles", "Charleroi", "Gent", "Brugge", "Eupen", "Arlon"], "c4", "BE"),
    ("{n}, {s}, L-{c4} {city}", ["Grand-Rue", "rue de la Gare", "route d'Arlon", "avenue de la Liberté", "rue Principale", "boulevard Royal", "Haaptstrooss"], ["Luxembourg", "Esch-sur-Alzette", "Wiltz", "Clervaux", "Diekirch", "Echternach", "Ettelbruck"], "c4", "LU"),
    ("{n}, {s}\nL-{c4} {city}\n{lu}", ["rue de Hollerich", "Grand-Rue", "rue des Bains", "avenue Pasteur", "route de Trèves"], ["Luxembourg", "Differdange", "Mersch", "Remich", "Grevenmacher"], "c4", "LU"),
    ("{s} {n}\n{c4} {nl} {city}\n{nd}", ["Stationsplein", "Marktplein", "Hoofdstraat", "Industrieweg", "Havenweg"], ["Venlo", "Nijmegen", "Arnhem", "Zwolle", "Breda", "Tilburg"], "nl", "NL"),
    ("{s} {n}, {c4} {city}, {at}", ["Hauptplatz", "Marktplatz", "Kirchengasse", "Gewerbepark", "Industriezeile", "Dorfplatz"], ["Wels", "St. Pölten", "Dornbirn", "Krems an der Donau", "Steyr", "Kufstein"], "c4", "AT"),
    ("Via {s} {n}, {c5} {city} ({pv}), Italien", ["dell'Artigianato", "dell'Industria", "della Repubblica", "Vittorio Emanuele II", "dei Mille"], ["Castel Mella", "Reggio Emilia", "San Giovanni Lupatoto", "Sesto San Giovanni", "Riva del Garda"], "c5", "IT"),
    ("Unit {n}, {s}, {city} {uk}, {gb}", ["Riverside Park", "Trafford Park", "Castle Business Park", "Meadow Lane Industrial Estate"], ["Sheffield", "Manchester", "Nottingham", "Birmingham", "Stirling"], "uk", "GB"),
    ("{s} {n}, {dfl}\n{c4} {city}\n{dk}", ["Rådhusgade", "Vestergade", "Østerbrogade", "Algade"], ["København K", "Roskilde", "Aarhus C", "Esbjerg"], "c4", "DK"),
    ("{s} {n}\nCH-{c4} {city}\n{ch}", ["Industriestrasse", "Bahnhofstrasse", "Dorfplatz", "Rue de Lausanne", "Via Cantonale"], ["Aarau", "Olten", "Schaffhausen", "Fribourg", "Bellinzona", "Thun"], "c4", "CH"),
    ("{n} {us_street}, Suite {m}, {city}, {st} {zip}, USA", [], ["New York", "Boston", "Chicago", "San Francisco", "Austin", "Seattle", "Wilmington", "Newark", "Atlanta", "Denver", "Palo Alto"], "us", "US"),
    ("{n} {us_street}\nSuite {m}\n{city}, {st} {zip}\nUSA", [], ["New York", "Boston", "Houston", "Charlotte", "Dover", "Pittsburgh", "San Diego"], "us", "US"),
    ("{n} {us_street}, {city}, {st} {zip}, {us}", [], ["Detroit", "Cleveland", "Portland", "Minneapolis", "Raleigh", "Greenville"], "us", "US"),
    ("{n} {us_street}, Floor {m}\n{city}, {st} {zip}\n{us}", [], ["New York", "Chicago", "Los Angeles", "Miami", "Philadelphia"], "us", "US"),
    ("{n} {us_street}, {city}, {ca_prov} {ca_code}, Kanada", [], ["Toronto", "Montreal", "Vancouver", "Calgary", "Ottawa"], "ca", "CA"),
    ("{tr_mah} Mah. {s} Cad. No: {n}, {c5} {tr_dist}/{city}, {tr}", ["Atatürk", "Cumhuriyet", "Gazi Osman Paşa", "Fevzi Çakmak", "Mevlana"], ["İstanbul", "Bursa", "İzmir", "Kayseri", "Gaziantep", "Denizli"], "c5", "TR"),
    ("Organize Sanayi Bölgesi, {m}. Cadde No: {n}\n{c5} {tr_dist}/{city}\n{tr}", [], ["Bursa", "Konya", "Kayseri", "Denizli", "Manisa"], "c5", "TR"),
    ("{s} Sok. No: {n} D: {m}, {c5} {tr_dist}/{city}, {tr}", ["Gül", "Lale", "Bahar", "Çınar", "Papatya"], ["İstanbul", "Ankara", "Antalya", "Eskişehir"], "c5", "TR"),
    ("{s} {n}, {c4} {city}, {no}", ["Karl Johans gate", "Dronningens gate", "Storgata", "Kongens gate", "Strandveien", "Bryggen"], ["Oslo", "Bergen", "Trondheim", "Stavanger", "Drammen"], "c4", "NO"),
    ("{s} {n}, {gr_code} {city}, {gr}", ["Leoforos Kifisias", "Odos Ermou", "Panepistimiou", "Egnatia", "Leoforos Syngrou"], ["Athen", "Thessaloniki", "Piräus", "Marousi", "Patras"], "gr", "GR"),
    ("Str. {s} nr. {n}, {c6} {city}, jud. {city}, {ro}", ["Fabricii", "Republicii", "Mihai Viteazu", "Unirii", "Gării"], ["Cluj-Napoca", "Timișoara", "Brașov", "Sibiu", "Iași"], "c6", "RO"),
    ("Bd. {s} nr. {n}\n{c6} {city}\n{ro}", ["Unirii", "Decebal", "Independenței", "Revoluției"], ["București", "Constanța", "Oradea", "Arad"], "c6", "RO"),
    ("{s} g. {n}, LT-{c5} {city}, {lt}", ["Gedimino", "Savanorių", "Laisvės", "Pramonės"], ["Vilnius", "Kaunas", "Klaipėda", "Šiauliai"], "c5", "LT"),
    ("{s} iela {n}, {city}, LV-{c4}, {lv}", ["Brīvības", "Krasta", "Rūpniecības", "Dzirnavu"], ["Rīga", "Daugavpils", "Liepāja", "Jelgava"], "c4", "LV"),
    ("{s} tn {n}, {c5} {city}, {ee}", ["Narva mnt", "Pärnu", "Tartu", "Peterburi"], ["Tallinn", "Tartu", "Pärnu", "Narva"], "c5", "EE"),
    ("{s} {n}, {ccz} {city}, {sk}", ["Hlavná", "Priemyselná", "Štúrova", "Mlynská"], ["Bratislava", "Košice", "Žilina", "Nitra"], "cz", "SK"),
    ("{s} {n}, SI-{c4} {city}, {si}", ["Celovška cesta", "Dunajska cesta", "Slovenska cesta", "Tržaška cesta"], ["Ljubljana", "Maribor", "Celje", "Kranj"], "c4", "SI"),
    ("{s} {n}, HR-{c5} {city}, {hr}", ["Ilica", "Vukovarska", "Savska cesta", "Radnička cesta"], ["Zagreb", "Split", "Rijeka", "Osijek"], "c5", "HR"),
    ("ul. {s} {n}, {c4} {city}, {bg}", ["Vitosha", "Rakovski", "Tsar Simeon", "Industrialna"], ["Sofia", "Plovdiv", "Varna", "Burgas"], "c4", "BG"),
    ("{s} {n}, FI-{c5} {city}, {fi}", ["Mannerheimintie", "Hämeenkatu", "Teollisuuskatu", "Satamakatu"], ["Helsinki", "Tampere", "Turku", "Oulu"], "c5", "FI"),
    ("{n}, {s}\n{c5} {city}\n{es}", ["Calle Mayor", "Avenida de la Constitución", "Paseo de Gracia", "Calle Real"], ["Valencia", "Murcia", "Alicante", "Granada"], "c5", "ES"),
]
# Trades that one-person businesses put before their owner's name.
OWNER_TRADES = """Lohnbüro Schreibbüro Hausmeisterservice Blumen Mobile Fußpflege Buchhaltungsservice
Umzugsservice Computerservice Fahrdienst Kurierdienst Bürodienste Haushaltshilfe Änderungsschneiderei
Nachhilfe Übersetzungsbüro Gutachterbüro Planungsbüro Vermessungsbüro Hausverwaltung""".split()
PARTNER_PROFESSIONS = ["Sachverständige", "Architekten", "Ingenieure", "Steuerberater", "Rechtsanwälte",
                       "Wirtschaftsprüfer", "Notare", "Immobilien", "Vermessung", "Unternehmensberatung"]
CLUB_KINDS = """Ruderclub Ruderverein Segelclub Kegelclub Reitverein Schachclub Kleingartenverein
Karnevalsverein Musikverein Golfclub Tennisclub Turnverein Schützenverein Heimatverein Förderverein
Skiclub Wanderverein Kanuclub Fußballverein Chorgemeinschaft Bürgerverein Tanzsportclub""".split()
# Rivers and regions that savings and cooperative banks are named after.
SAVINGS_BANK_REGIONS = """Saale Harz Elbe Weser Mosel Rhein Nahe Werra Fulda Lahn Wartburg Vogtland
Erzgebirge Ostsee Müritz Uckermark Altmark Börde Spree Neckar Donau Iller Allgäu Hegau Eifel
Hunsrück Westerwald Taunus Odenwald Spessart Rhön Mittelholstein Nordfriesland Emsland""".split()
LOW_COUNTRIES_OWNERS = ["Van der Linde", "Van den Berg", "De Vries", "Van Dijk", "Janssen", "Peeters",
                        "Bakker", "Visser", "Smit", "Meijer", "De Jong", "Mulder", "Van Leeuwen",
                        "Vermeulen", "De Smet", "Claes", "Willems", "Maes", "Van Damme", "Jacobs"]
LOW_COUNTRIES_TRADES = ["Transport", "Logistics", "Houtimport", "Bouw", "Installatietechniek", "Trading",
                        "Holding", "Bloemen", "Agri", "Metaal", "Techniek", "Machines", "Vastgoed"]
# The country line of an address abroad, as German letters write it: in
# German, in the country's own language, or in capitals.
# Countries whose towns stand alone in German documents, by weight; DE
# gives the districts of German towns.
PLACE_COUNTRIES = [("DE", 4), ("AT", 2), ("CH", 2), ("FR", 2), ("IT", 2), ("NL", 1), ("BE", 1), ("PL", 1),
                   ("ES", 1), ("GB", 1), ("US", 2), ("TR", 1), ("CZ", 1), ("DK", 1), ("SE", 1), ("FI", 1)]
# Wares in the plural after an owner's name make a firm ("Kuhlmann Küchen").
TRADE_PLURALS = ["Küchen", "Fenster", "Möbel", "Reisen", "Bäder", "Böden", "Leuchten", "Gardinen", "Reifen",
                 "Stahlbau", "Fliesen", "Landmaschinen", "Druck", "Elektro", "Umzüge", "Baustoffe"]
# Parts of one-word brands: a head and a tail written together.
BRAND_HEADS = ["Paket", "Tarif", "Kiez", "Stadt", "Preis", "Spar", "Fit", "Auto", "Miet", "Rad", "Bio", "Öko",
               "Kauf", "Reise", "Energie", "Wohn", "Pflege", "Finanz", "Versand", "Post"]
BRAND_TAILS = ["strom", "gas", "blitz", "held", "guide", "fix", "box", "point", "flow", "mobil", "fit", "check",
               "depot", "kontor", "welt", "land", "star", "pilot", "profi", "direkt"]
# Turkish firms: trades and legal forms as firms write them.
TR_TRADES = ["Tekstil", "Lojistik", "İnşaat", "Gıda", "Otomotiv", "Makina", "Döküm", "Plastik", "Mobilya",
             "Kimya", "Ambalaj", "Elektrik", "Turizm", "Dış Ticaret"]
TR_FORMS = ["A.Ş.", "Ltd. Şti.", "San. ve Tic. A.Ş.", "San. ve Tic. Ltd. Şti.", "Sanayi ve Ticaret A.Ş.",
            "Sanayi ve Ticaret Ltd. Şti.", "San. Tic. Ltd. Şti."]
# Coined English firm names: a head and a tail written as one word, a trade.
EN_HEADS = """Crest Bright Granite Silver Blue North Summit Pine Stone Oak River Iron Red Golden Clear Harbor
Cedar Falcon Maple Sky Ever Lake High Sun Wind Star""".split()
EN_TAILS = ["line", "water", "field", "stone", "bridge", "gate", "wood", "view", "point", "ridge", "star", "wave"]
EN_TRADES = ["Instruments", "Capital", "Systems", "Software", "Partners", "Holdings", "Technologies",
             "Analytics", "Logistics", "Labs", "Therapeutics", "Energy", "Ventures", "Solutions", "Networks"]
# Streets of the USA and Canada: a name and a street word.
US_STREET_NAMES = """Market Main Oak Elm Maple Park Washington Lincoln Delaware Madison Lake Sunset Commerce
Industrial Broad Spring Walnut Cedar Pine Chestnut Franklin Jefferson Harbor Technology Corporate Riverside""".split()
US_STREET_WORDS = ["Street", "Avenue", "Boulevard", "Drive", "Road", "Lane", "Parkway", "Place", "Court", "Way"]
US_STATES = """AL AZ CA CO CT DE FL GA IL IN KY MA MD MI MN MO NC NJ NY OH OR PA SC TN TX UT VA WA WI""".split()
TR_DISTRICTS = ["Nilüfer", "Osmangazi", "Kadıköy", "Şişli", "Çankaya", "Bornova", "Selçuklu", "Melikgazi",
                "Pamukkale", "Şahinbey", "Ümraniye", "Yenimahalle"]
COUNTRY_NAMES = {"be": ["Belgien", "Belgique", "België"], "lu": ["Luxemburg", "Luxembourg"],
                 "nd": ["Niederlande", "Nederland"], "at": ["Österreich", "Austria"],
                 "ch": ["Schweiz", "Suisse", "Svizzera"], "de": ["Deutschland", "Germany"],
                 "us": ["USA", "Vereinigte Staaten", "U.S.A."], "tr": ["Türkei", "Türkiye", "Turkey"],
                 "no": ["Norwegen", "Norway", "Norge"], "gr": ["Griechenland", "Greece"],
                 "ro": ["Rumänien", "România", "Romania"], "lt": ["Litauen", "Lietuva"],
                 "lv": ["Lettland", "Latvija"], "ee": ["Estland", "Eesti"], "sk": ["Slowakei", "Slovensko"],
                 "si": ["Slowenien", "Slovenija"], "hr": ["Kroatien", "Hrvatska"],
                 "bg": ["Bulgarien", "Bulgaria"], "fi": ["Finnland", "Suomi", "Finland"]}
# Streets named without a street word: business and industrial parks, pits
# and wharves, as firms in them write their address.
PARK_STREETS = ["Gewerbepark", "Industriepark", "Gewerbegebiet", "Technologiepark", "Gewerbehof",
                "Businesspark", "Wirtschaftspark", "Innovationspark", "Logistikpark", "Handwerkerhof",
                "Industriegebiet", "Gewerbezentrum", "Dienstleistungszentrum"]
PARK_QUALIFIERS = ["Nord", "Süd", "Ost", "West", "Mitte", "Nord-Ost", "Süd-West", "I", "II", "A", "B", "C"]
PLAIN_STREETS = """Hafenkante|Kaiserkai|Speicherstadt|Am Alten Hafen|Zeche Ewald|Zeche Zollverein|Schacht Konrad|
Alter Schlachthof|Im Gewerbegebiet|Auf der Heide|Vor dem Tore|Hinterm Hagen|Kleiner Schlossplatz|
Neuer Wall|Hohe Bleichen|Domshof|Schlachte|Kaufhausgasse|Gänsemarkt|Brühl|Zeil|Planken|
Katharinenhof|Kesselhaus|Alte Weberei|Tuchfabrik|Am Lokschuppen|Bei der Mühle|Op de Host""".replace("\n", "").split("|")

# Surnames that are words of time, with the preposition the word takes:
# a document that names Frau Winter may well speak of the winter too, and
# the tagger must not carry the name over to the season.
TIME_SURNAMES = {"Winter": "im", "Sommer": "im", "Herbst": "im", "Frühling": "im", "Mai": "im",
                 "März": "im", "Montag": "am", "Freitag": "am", "Sonntag": "am", "Morgen": "am",
                 "Abend": "am"}

# Words for people by kin, trade or office, some of them surnames as well
# (Vater, Koch, Gärtner): after an article or a possessive they name nobody.
PEOPLE_NOUNS = """Vater Mutter Bruder Schwester Onkel Tante Großvater Großmutter Enkel Enkelin Neffe
Nichte Schwager Schwägerin Schwiegervater Schwiegermutter Cousin Cousine Lebensgefährte Lebensgefährtin
Nachbar Nachbarin Bauleiter Bauleiterin Architekt Architektin Hausmeister Polier Elektriker Monteur
Handwerker Gutachter Gutachterin Verwalter Verwalterin Betreuer Betreuerin Arzt Ärztin Fahrer Fahrerin
Kassierer Kassiererin Schriftführer Gärtner Wirt Koch Bauer Fischer Schneider Müller Meister Geselle
Fachplanerin Fachplaner Prüfstatiker Estrichleger Fliesenleger Zahnarzt Tierarzt Apotheker Pfarrer
Lehrer Lehrerin Hausarzt Steuerberater Versicherer Vermittler Makler Maklerin Sachbearbeiterin
Pflegerin Erzieherin Wirtin Bäcker Metzger Schreiner Tischler Maler Dachdecker Installateur
Emittentin Käuferin Verkäuferin Auftraggeberin Auftragnehmerin Darlehensnehmerin Darlehensgeberin Mieterin
Vermieterin Schuldnerin Gläubigerin Klägerin Beklagte Franchisegeberin Lizenznehmerin Bürgin Zedentin
Pächterin Verpächterin Bauherrin Investorin Treuhänderin Garantin""".split()

CAR_MODELS = ["VW Golf", "VW Golf Variant", "Skoda Octavia", "Opel Astra", "BMW 320d", "Ford Focus",
              "Audi A4 Avant", "Mercedes-Benz C 220", "Toyota Yaris", "Renault Clio", "Seat Leon",
              "Fiat Panda", "Hyundai Tucson", "Kia Sportage", "VW Passat Variant", "Opel Corsa"]

# Inn signs: "Zum Goldenen Hirsch", "Zum Roten Ochsen".
INN_ADJECTIVES = ["Alten", "Goldenen", "Schwarzen", "Grünen", "Weißen", "Roten", "Blauen", "Wilden",
                  "Lustigen", "Fröhlichen", "Letzten", "Neuen", "Kleinen", "Dicken", "Silbernen"]
INN_NOUNS = ["Hirsch", "Adler", "Löwen", "Ochsen", "Schwan", "Stern", "Krug", "Bären",
             "Hahn", "Anker", "Ross", "Baum", "Mann", "Eck", "Fass", "Keller", "Tor", "Pfau"]
INN_SIGNS = ["Post", "Krone", "Linde", "Rose", "Traube", "Sonne", "Alpenrose", "Edelweiß", "Enzian", "Adler",
             "Hirsch", "Löwen", "Schwanen", "Ochsen", "Rössle", "Lamm", "Kreuz", "Stern", "Seeblick", "Waldeslust",
             "Sonnenhof", "Bergfrieden", "Mühle", "Eiche", "Tanne", "Quelle"]
FEMININE_SIGNS = {"Post", "Krone", "Linde", "Rose", "Traube", "Sonne", "Alpenrose", "Mühle", "Eiche", "Tanne",
                  "Quelle"}
INN_TAILS = ["blick", "hof", "frieden", "ruh", "quelle", "eck", "stube", "alm", "stuben"]

MONTHS = ["Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September",
          "Oktober", "November", "Dezember"]
WEEKDAYS = ["Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag"]
EMAIL_DOMAINS = ["web.de", "gmx.de", "t-online.de", "gmail.com", "posteo.de", "mail.de", "outlook.de"]
COURT_KINDS = [("Amtsgericht", 5), ("Landgericht", 3), ("Arbeitsgericht", 1), ("Oberlandesgericht", 1),
               ("Sozialgericht", 1), ("Verwaltungsgericht", 1), ("Finanzgericht", 1)]


FALLBACK_NOUNS = """Vertrag Kündigung Rechnung Vollmacht Miete Gericht Forderung Zahlung Schaden
Gutachten Abrechnung Bescheid Antrag Frist Unterlagen Wohnung Fahrzeug Darlehen Versicherung""".split()
# For lexicon folders without the list of well-known firms (tests' small ones).
FALLBACK_FIRMS = ["Commerzbank", "DHL", "PayPal", "IG Metall"]


def read_list(path):
    with open(path, encoding="utf-8") as f:
        return [l.strip() for l in f if l.strip() and not l.startswith("#")]


def load_lexicons(directory):
    """Reads the lexicon files the corpus draws from; raises OSError when a
    required one is missing."""
    lex = {}
    for name in ("given_names", "surnames", "places"):
        lex[name] = read_list(os.path.join(directory, name + ".txt"))
    lex["postal"] = []
    for line in read_list(os.path.join(directory, "postal_codes.tsv")):
        code, _, place = line.partition("\t")
        if place:
            lex["postal"].append((code, place))
    if not lex["postal"] or not lex["given_names"] or not lex["surnames"]:
        raise ValueError(f"lexicons in {directory} are empty")
    # Towns abroad and districts by country, from the gazetteer; the places
    # the corpus draws at home leave those out, so that German towns keep
    # their share.
    lex["world"] = {}
    world_file = os.path.join(directory, "world_places.tsv")
    for line in read_list(world_file) if os.path.exists(world_file) else []:
        country, _, place = line.partition("\t")
        if place:
            lex["world"].setdefault(country, []).append(place)
    # Firms, banks and unions that texts name by their brand alone.
    known_file = os.path.join(directory, "known_firms.txt")
    lex["known_firms"] = read_list(known_file) if os.path.exists(known_file) else []
    at_home = {p for _, p in lex["postal"]}
    abroad = {p for towns in lex["world"].values() for p in towns} - at_home
    lex["places"] = [p for p in lex["places"] if p not in abroad]
    # Capitalised common words that are no known name or place: fillers for
    # the slots where the corpus needs nouns that are no entities.
    names = set(lex["given_names"]) | set(lex["surnames"]) | set(lex["places"])
    words_file = os.path.join(directory, "common_words.txt")
    words = read_list(words_file) if os.path.exists(words_file) else []
    lex["nouns"] = [w for w in words if w[:1].isupper() and w.isalpha() and len(w) > 3 and w not in names]
    # Nouns that are names or places as well (Lage, Saal, Bauer, Winter): as
    # nouns they are no entities, and the tagger must see both readings.
    lex["ambiguous_nouns"] = [w for w in words if w[:1].isupper() and w.isalpha() and w in names]
    common = set(words)
    lex["ambiguous_surnames"] = [w for w in lex["surnames"] if w in common] or lex["surnames"]
    if not lex["nouns"]:
        lex["nouns"] = FALLBACK_NOUNS
    return lex


class Doc:
    """A document under construction: text pieces and the spans labelled on them."""

    def __init__(self):
        self.parts = []
        self.spans = []
        self.n = 0

    def t(self, s):
        self.parts.append(s)
        self.n += len(s)
        return self

    def e(self, s, label):
        """Appends `s` as one entity. Surrounding whitespace stays outside the span."""
        lead = len(s) - len(s.lstrip())
        trail = len(s) - len(s.rstrip())
        core = s.strip()
        if lead:
            self.t(s[:lead])
        if core:
            self.spans.append((self.n, self.n + len(core), label))
            self.t(core)
        if trail:
            self.t(s[len(s) - trail:])
        return self

    def m(self, mention):
        """Appends a Mention: a list of (text, label or None) pieces."""
        for s, label in mention:
            if label:
                self.e(s, label)
            else:
                self.t(s)
        return self

    def to_json(self, doc_id, kind):
        text = "".join(self.parts)
        ents = [{"start": s, "end": e, "label": l} for s, e, l in sorted(self.spans)]
        return {"id": doc_id, "kind": kind, "text": text, "entities": ents}


class Person:
    def __init__(self, given, surname, female, particle=""):
        self.given = given
        self.surname = surname
        self.female = female
        self.particle = particle  # "von", "De", ... part of the name

    @property
    def last(self):
        return f"{self.particle} {self.surname}".strip()

    @property
    def full(self):
        return f"{self.given} {self.last}"


class Company:
    def __init__(self, name, short, head_break=None):
        self.name = name
        self.short = short            # a short reference ("Rheinblick") or None
        self.head_break = head_break  # (logo line, legal-form line) for letterheads, or None


class Address:
    def __init__(self, street, number, code, place):
        self.street = street
        self.number = number
        self.code = code
        self.place = place

    @property
    def street_line(self):
        return f"{self.street} {self.number}".strip()

    @property
    def city_line(self):
        return f"{self.code} {self.place}"


class Gen:
    """Random factories over the lexicons; every draw comes from one seeded
    generator, so a seed fixes the whole corpus."""

    def __init__(self, lex, seed):
        self.r = random.Random(seed)
        self.lex = lex
        big_places = [p for c, p in lex["postal"]]
        self.places = sorted(set(big_places))
        self.postal = lex["postal"]
        self.world = lex.get("world", {})
        self.known_firms = lex.get("known_firms") or FALLBACK_FIRMS

    # --- small helpers -------------------------------------------------------
    def chance(self, p):
        return self.r.random() < p

    def pick(self, seq):
        return seq[self.r.randrange(len(seq))]

    def wpick(self, pairs):
        return self.r.choices([a for a, _ in pairs], [w for _, w in pairs])[0]

    def noun(self):
        """A capitalised common noun, or a compound of two (German coins
        compounds freely, so most of them are in no word list)."""
        if self.lex.get("ambiguous_nouns") and self.chance(0.1):
            return self.pick(self.lex["ambiguous_nouns"])
        n = self.pick(self.lex["nouns"])
        if self.chance(0.4):
            head = self.pick(self.lex["nouns"])
            if 3 < len(n) < 10 and 3 < len(head) < 12:
                link = "s" if n.endswith(("ung", "heit", "keit", "schaft", "ion", "tät")) else ""
                n = n + link + head[0].lower() + head[1:]
        return n

    def fee_name(self):
        """An item of an invoice or price list: nouns with a tier or an extra
        ("Tagungspauschale Premium", "Raummiete Festsaal inkl. Technik"),
        capitalised like names and naming nothing."""
        head = self.noun()
        r = self.r.random()
        if r < 0.3:
            return f"{head} {self.pick(['Premium', 'Standard', 'Basic', 'Plus', 'Komfort', 'Classic', 'Deluxe', 'XL', 'Pro'])}"
        if r < 0.55:
            return f"{head} {self.noun()}"
        if r < 0.75:
            return f"{head} inkl. {self.noun()}"
        if r < 0.9:
            return f"{head}{self.pick(['pauschale', 'gebühr', 'zuschlag', 'miete', 'paket'])} {self.noun()}"
        return f"{head} {self.noun()} {self.pick(['Premium', 'pauschal', 'je Person', 'Wochenende'])}"

    def new_doc(self):
        return Doc()

    # --- people --------------------------------------------------------------
    def surname(self, female=False):
        roll = self.r.random()
        if roll < 0.015:
            s = self.pick(sorted(TIME_SURNAMES))
        elif roll < 0.1:
            s = self.pick(self.lex["ambiguous_surnames"])
        elif roll < 0.42:
            s = self.pick(FREQUENT_SURNAMES)
        elif roll < 0.75:
            s = self.pick(self.lex["surnames"])
        elif roll < 0.93:
            s = self.pick(SURNAME_HEADS) + self.pick(SURNAME_TAILS)
        else:
            s = self.pick(FREQUENT_SURNAMES) + "-" + self.pick(FREQUENT_SURNAMES)
        if female:
            if s.endswith(("ow", "ew", "in")) and self.chance(0.8):
                s += "a"
            elif s.endswith("ski"):
                s = s[:-1] + "a"
        return s

    def given(self, female):
        roll = self.r.random()
        if roll < 0.8:
            g = self.pick(FEMALE if female else MALE)
        else:
            g = self.pick(self.lex["given_names"])
        if self.chance(0.06):
            g = g + " " + self.pick(FEMALE if female else MALE)
        return g

    def person(self, female=None, surname=None):
        if female is None:
            female = self.chance(0.45)
        particle = ""
        if self.chance(0.03):
            particle = self.pick(["von", "von der", "van", "van den", "De", "Di", "Lo", "zu"])
        return Person(self.given(female), surname or self.surname(female), female, particle)

    def title(self, p, formal=True):
        """A form of address and optional academic title (never labelled)."""
        t = ""
        if formal:
            t = ("Frau " if p.female else self.pick(["Herr ", "Herr ", "Herrn "]))
        if self.chance(0.15):
            t += self.pick(["Dr. ", "Dr. ", "Dr. ", "Prof. Dr. ", "Dipl.-Ing. ", "Dr. med. ", "Mag. ",
                            "Dr. h. c. ", "Dr. med. dent. ", "Dipl.-Kfm. ", "Prof. ", "Dr. jur. ",
                            "Dipl.-Psych. ", "Dr.-Ing. "])
        return t

    def name_pieces(self, p, style="full"):
        """The mention of a person as (text, label) pieces."""
        if style == "full":
            return [(p.full, "PER")]
        if style == "last":
            return [(p.last, "PER")]
        if style == "given":
            return [(p.given, "PER")]
        if style == "initial":
            parts = p.given.split("-")
            ini = "-".join(x[0] + "." for x in parts if x)
            return [(f"{ini} {p.last}", "PER")]
        if style == "register":
            return [(f"{p.last}, {p.given}", "PER")]
        if style == "register_initial":
            return [(f"{p.last}, {p.given[0]}.", "PER")]
        if style == "caps":
            return [(p.last.upper(), "PER")]
        if style == "capsfull":
            return [(p.full.upper(), "PER")]
        raise ValueError(style)

    def mention(self, p, formal=None, styles=(("full", 6), ("last", 2), ("initial", 1))):
        """A mention with or without a form of address."""
        style = self.wpick(styles)
        if formal is None:
            formal = style == "last" or self.chance(0.5)
        pre = self.title(p, formal) if formal else ""
        return [(pre, None)] + self.name_pieces(p, style)

    def genitive(self, p, use_given=False):
        """A genitive: the name is the span, the ending stays outside."""
        name = p.given if use_given else p.last
        if name.endswith(("s", "ß", "x", "z")):
            return [(name, "PER"), ("'", None)]
        return [(name, "PER"), ("s", None)]

    # --- organisations -------------------------------------------------------
    def firm_word(self):
        if self.chance(0.7):
            return self.pick(FIRM_HEADS) + self.pick(FIRM_TAILS)
        return self.pick(TECH_HEADS) + self.pick(TECH_TAILS)

    def brand_word(self):
        """A firm known by one coined word, as shops, portals, carriers and
        utilities are: "Pfalzstrom", "Tarifheld", "FitPoint", "Drivio"."""
        r = self.r.random()
        if r < 0.25:
            return self.firm_word()
        if r < 0.5:
            head = self.pick(BRAND_HEADS + FIRM_REGIONS[:10] + [self.pick(self.places).split()[0].split("-")[0]])
            return head + self.pick(BRAND_TAILS)
        if r < 0.7:
            return self.pick(BRAND_HEADS + EN_HEADS) + self.pick(BRAND_TAILS).capitalize()
        return self.pick(TECH_HEADS + EN_HEADS) + self.pick(["io", "o", "ly", "ify", "ando", "ex"])

    def company(self, kind=None):
        r = self.r.random() if kind is None else kind
        form = self.wpick(LEGAL_FORMS)
        short = None
        if r < 0.22:
            s = self.surname()
            name, short = f"{s} {self.pick(ORG_WORDS)} {form}", s
        elif r < 0.42:
            w = self.firm_word()
            name, short = f"{w} {self.pick(ORG_WORDS)} {form}", w
        elif r < 0.50:
            w = self.firm_word()
            name, short = f"{w} {form}", w
        elif r < 0.58:
            a, b = self.surname(), self.surname()
            name, short = f"{a} & {b} {form}", None
        elif r < 0.66:
            head, s = self.pick(HEAD_ORG_WORDS), self.surname()
            name = f"{head} {s}" + (f" {form}" if self.chance(0.5) else "")
            short = f"{head} {s}" if self.chance(0.5) else None
        elif r < 0.72:
            # Without a legal form, after a surname or a coined word.
            s = self.surname() if self.chance(0.6) else self.firm_word()
            name, short = f"{s} {self.pick(ORG_WORDS)}", s
        elif r < 0.78:
            a, b = self.surname(), self.surname()
            name = self.pick([f"Kanzlei {a} & {b}", f"Rechtsanwälte {a} & {b}", f"Rechtsanwälte {a}", f"{a} & Partner Rechtsanwälte PartG mbB",
                              f"Dr. {a} & Partner mbB", f"{a} {b} Rechtsanwälte",
                              f"Rechtsanwälte {a}, {b} & Kollegen",
                              f"{a} & {b} Steuerberatungsgesellschaft mbH",
                              f"{a} · {b} · {self.surname()}", f"{a} | {b}", f"{a} {b} & Partner"])
        elif r < 0.83:
            p = self.person()
            name, short = f"{p.full} e.K.", None
            if self.chance(0.5):
                name = f"{self.pick(HEAD_ORG_WORDS)} {p.last} e.K."
        elif r < 0.89:
            w = self.firm_word()
            name = f"{w} {self.pick(INSURERS)} {self.pick(['AG', 'VVaG', 'a.G.', 'SE'])}"
            short = f"{w} {self.pick(['Versicherung', 'Versicherung AG'])}" if self.chance(0.5) else w
        elif r < 0.94:
            w = self.pick([self.firm_word(), self.pick(self.places)])
            name = f"{self.pick(BANK_WORDS)} {w}" + self.pick([" eG", " AG", "", " eG"])
            if self.chance(0.4):
                place = self.pick(self.places).split()[0]
                name = self.pick([f"Sparkasse {place}", f"Kreissparkasse {place}", f"Stadtsparkasse {place}",
                                  f"{self.pick(REGION_ADJ).replace('Westfälische', 'Erzgebirgische')} Sparkasse",
                                  f"Sparkasse {place}-{self.pick(['Nord', 'Süd', 'Land', 'Mitte'])}",
                                  f"{self.pick(REGION_ADJ)} Sparkasse {self.pick(['Nord', 'Süd', 'Ost', 'West'])}"])
            short = None
        elif r < 0.97:
            w = self.firm_word()
            name, short = f"{w} {self.pick(['Ltd.', 'Inc.', 'LLC', 'B.V.', 'S.A.', 'S.r.l.', 'Limited'])}", w
        else:
            place = self.pick(self.places)
            name = f"{self.pick(['Turnverein', 'Förderverein', 'Sportverein', 'Heimatverein', 'Tennisclub'])} {place} e.V."
        if kind is None and self.chance(0.03):
            # A brand that the tagger must know by heart.
            name, short = self.pick(self.known_firms), None
        elif kind is None and self.chance(0.3):
            name, short = self.company_more()
        elif kind is None and self.chance(0.1):
            name, short = self.wpick([(self.practice_club_or_bank, 3), (self.association, 2),
                                      (self.firm_abroad, 2), (self.union_or_group, 1)])(), None
        elif kind is None and self.chance(0.015):
            name, short = self.english_firm()
        head_break = None
        for f in (" GmbH & Co. KG", " UG (haftungsbeschränkt)", " GmbH", " AG", " KG", " mbH", " eG"):
            if name.endswith(f) and not name.startswith(("Dr. ", "Kanzlei")):
                head_break = (name[: -len(f)], f.strip())
                break
        return Company(name, short, head_break)

    def place_adjective(self):
        place = self.pick(self.places).split()[0].split("-")[0].split("(")[0]
        return place + ("r" if place.endswith("e") else "er")

    def company_more(self):
        """Firm names of the shapes that carry no surname or fantasy word."""
        r = self.r.random()
        form = self.wpick(LEGAL_FORMS)
        if r < 0.2:
            adj = self.place_adjective()
            a, b = self.pick(ORG_WORDS), self.pick(ORG_WORDS)
            return f"{adj} {a} und {b} {form}", None
        if r < 0.35:
            adj = self.place_adjective()
            return self.pick([f"{adj} Bank für Haus- und Grundbesitz eG", f"{adj} Volksbank eG",
                              f"{adj} Volksbank", f"{adj} Wohnungsbaugenossenschaft eG",
                              f"{adj} Bauverein AG", f"{adj} Versicherungsverein a.G."]), None
        if r < 0.5:
            adj = self.pick(REGION_ADJ) if self.chance(0.6) else self.place_adjective()
            return f"{adj} {self.pick(['Handelsbank', 'Landesbank', 'Versicherung', 'Immobilien', 'Baugesellschaft', 'Bausparkasse', 'Treuhand', 'Versicherungsgruppe', 'Verein Versicherungsgruppe', 'Verlagsgruppe', 'Stadtwerke', 'Wohnungsgesellschaft'])}" + \
                self.pick(["", " AG", " eG", ""]), None
        if r < 0.75:
            # A trade and its owner's name or a coined one (Café Nordstern).
            s = self.surname() if self.chance(0.7) else self.firm_word()
            name = f"{self.pick(TRADES)} {s}"
            return name, (name if self.chance(0.5) else s)
        if r < 0.9:
            w = self.pick([self.firm_word(), self.pick(self.places).split()[0]])
            return f"{w} {self.pick(FIRM_KINDS)}", w
        if r < 0.95:
            name = f"{self.pick(HEAD_ORG_WORDS)} {self.pick(['am', 'im', 'zum', 'am'])} {self.pick(['Ring', 'Markt', 'Dom', 'Rathaus', 'Bahnhof', 'Stadtpark', 'See', 'Schloss', 'Hafen', 'Tor'])}"
            return name, None
        if r < 0.97:
            s, wares = self.surname(), self.pick(TRADE_PLURALS)
            return self.pick([(f"{self.pick(ORG_WORDS)} {s} {form}", None),
                              (f"Gebr. {s} {self.pick(ORG_WORDS)} {form}", f"Gebr. {s}"),
                              (f"Gebrüder {s} {form}", None),
                              (f"{s} {wares}", s),
                              (f"{s} {wares} {form}", f"{s} {wares}")])
        # Without a legal form: a fantasy firm with its region, a club with
        # its founding year.
        if self.chance(0.5):
            w = self.firm_word()
            return f"{w} {self.pick(FIRM_REGIONS)}", w
        club = self.pick(["Turnverein", "Sportverein", "TSV", "SV", "FC", "Schützenverein", "Gesangverein"])
        place = self.pick(self.places).split()[0]
        return f"{club} {self.pick(CLUB_NAMES)} {place} {self.r.randint(1860, 1990)}", None

    def bare_firm(self):
        """A firm name without a legal form, of the shapes shops, practices,
        hotels and small trades go by."""
        r = self.r.random()
        if r < 0.25:
            name = f"{self.pick(BARE_HEADS)} {self.surname()}"
        elif r < 0.35:
            # A one-person business by its trade and its owner's full name.
            p = self.person()
            name = f"{self.pick(BARE_HEADS + HEAD_ORG_WORDS + OWNER_TRADES)} {p.given} {p.last}"
        elif r < 0.55:
            name = f"{self.firm_word()} {self.pick(BARE_MIDDLES)} {self.pick(FIRM_REGIONS)}"
        elif r < 0.8:
            head = self.pick(BARE_HEADS + HEAD_ORG_WORDS)
            name = f"{head} {self.pick(['am', 'am', 'im', 'zum', 'beim'])} {self.pick(LANDMARKS)}"
        elif r < 0.9:
            name = f"{self.pick(BARE_HEADS)} {self.pick(BARE_MIDDLES)} {self.pick(self.places).split()[0]}"
        else:
            # A coined word with its region or alone (Grünwerk Hessen).
            name = self.firm_word() + (f" {self.pick(FIRM_REGIONS)}" if self.chance(0.6) else "")
        if self.chance(0.25):
            name = self.hospitality_or_insurer()
        return name

    def hospitality_or_insurer(self):
        """Inns, hotels and cafés by their sign, and health insurers by their
        short names: firms whose names hold no legal form and no surname."""
        r = self.r.random()
        if r < 0.25:
            sign = f"Zum {self.pick(INN_ADJECTIVES)} {self.pick(INN_NOUNS)}"
            return self.pick(["", "Gasthof ", "Gaststätte ", "Restaurant ", "Weinstube ", "Brauhaus "]) + sign
        if r < 0.35:
            # The old signs: a plain noun, alone or after "zur"/"zum".
            sign = self.pick(INN_SIGNS)
            article = self.pick(["", "", "zur " if sign in FEMININE_SIGNS else "zum "])
            return f"{self.pick(['Hotel', 'Gasthof', 'Gasthaus', 'Landgasthof', 'Hotel-Restaurant', 'Pension'])} {article}{sign}"
        if r < 0.7:
            word = self.firm_word() if self.chance(0.5) else self.pick(FIRM_HEADS) + self.pick(INN_TAILS)
            return f"{self.pick(['Hotel', 'Hotel', 'Pension', 'Landhaus', 'Café', 'Gasthof', 'Ferienhof', 'Hôtel', 'Bistro'])} {word}"
        region = self.pick([self.pick(FIRM_REGIONS), self.firm_word(), self.pick(self.places).split()[0]])
        return self.pick([f"BKK {region}", f"AOK {region}", f"IKK {region}", f"{region} BKK",
                          f"{self.pick(REGION_ADJ)} Ersatzkasse", f"Betriebskrankenkasse {region}",
                          f"Innungskrankenkasse {region}", f"{self.place_adjective()} Krankenkasse"])

    def practice_club_or_bank(self):
        """Practices named after their doctors, clubs with their town and
        founding year, savings banks named after a river or a region, and
        firms from the Low Countries under their owner's name."""
        r = self.r.random()
        if r < 0.1:
            a, b = self.surname(), self.surname()
            return f"{a} {self.pick(['&', 'und'])} {self.pick(['Partner', b])} {self.pick(PARTNER_PROFESSIONS)}"
        if r < 0.3:
            a, b = self.surname(), self.surname()
            dr = self.pick(["Dr. ", "Dr. med. ", "Dr. med. dent. ", "Dres. ", ""])
            return self.pick([f"Gemeinschaftspraxis {dr}{a} & Partner", f"Praxis {dr}{a}",
                              f"{self.pick(['Zahnarztpraxis', 'Hausarztpraxis', 'Tierarztpraxis', 'Kinderarztpraxis'])} {dr}{a}",
                              f"Praxisgemeinschaft {dr}{a} und {b}", f"Gemeinschaftspraxis {dr}{a} / Dr. {b}",
                              f"Zahnärzte {a} & Kollegen", f"MVZ {self.pick(self.places).split()[0]}"])
        if r < 0.55:
            kind = self.pick(CLUB_KINDS)
            place = self.pick(self.places).split()[0]
            year = f" {self.r.randint(1848, 1995)}" if self.chance(0.6) else ""
            return f"{kind} {place}{year}" + self.pick([" e. V.", " e.V.", " e. V.", ""])
        if r < 0.65:
            return self.pick(self.known_firms)
        if r < 0.8:
            return self.pick([f"{self.pick(SAVINGS_BANK_REGIONS)}sparkasse",
                              f"{self.pick(SAVINGS_BANK_REGIONS)}sparkasse {self.pick(self.places).split()[0]}",
                              f"Sparkasse {self.pick(SAVINGS_BANK_REGIONS)}",
                              f"Volksbank {self.pick(SAVINGS_BANK_REGIONS)} eG",
                              f"Raiffeisenbank {self.pick(SAVINGS_BANK_REGIONS)}-{self.pick(SAVINGS_BANK_REGIONS)} eG"])
        owner = self.pick(LOW_COUNTRIES_OWNERS)
        return f"{owner} {self.pick(LOW_COUNTRIES_TRADES)}" + self.pick([" B.V.", " BV", " N.V.", " bvba", " SRL", ""])

    def association(self):
        """Registered associations with a name that runs over articles:
        friends of a school, the counselling service of a charity."""
        form = self.pick([" e. V.", " e.V.", " e. V.", " gGmbH", ""])
        if self.chance(0.5):
            p = self.person()
            place = self.pick(self.places).split()[0]
            school = self.pick([f"{p.given}-{p.last}-Gymnasiums", f"{p.last}-Gymnasiums", f"{p.last}-Schule",
                                f"{place}er Stadtmuseums", f"Kreiskrankenhauses {place}",
                                f"Tierheims {place}", f"Stadttheaters {place}", f"Kindergartens {p.last}straße"])
            head = self.pick(["Förderverein", "Fördervereins", "Freundeskreis", "Freundeskreises",
                              "Verein der Freunde und Förderer", "Elternverein"])
            return f"{head} des {school}{form}"
        service = self.pick(["Schuldnerberatung", "Schuldner- und Insolvenzberatung", "Suchtberatung",
                             "Sozialstation", "Familienberatung", "Migrationsberatung", "Tafel",
                             "Betreuungsverein", "Hospizverein", "Kleiderkammer"])
        charity = self.pick(["der Diakonie", "der Caritas", "der Arbeiterwohlfahrt", "der AWO", "der Lebenshilfe",
                             "der Johanniter", "der Volkssolidarität", "des Diakonischen Werks",
                             "des Caritasverbandes"])
        return f"{service} {charity} {self.pick(FIRM_REGIONS + [self.pick(self.places).split()[0]])}{form}"

    def firm_abroad(self):
        """Firms from neighbouring countries in their own words and forms."""
        s = self.surname()
        return self.pick([
            f"{self.pick(['Tartak', 'Piekarnia', 'Hurtownia', 'Zakład Stolarski', 'Transport', 'Usługi Budowlane'])} {s} {self.pick(['i Syn s.c.', 's.c.', 'sp.j.', 'Sp. z o.o.'])}",
            f"Bank Spółdzielczy w {self.pick(['Kaliszu', 'Poznaniu', 'Gnieźnie', 'Lesznie', 'Opolu', 'Tarnowie'])}",
            f"{self.pick(['Stavební firma', 'Autodoprava', 'Strojírny', 'Dřevovýroba'])} {s} {self.pick(['s.r.o.', 'a.s.', 'v.o.s.', 'spol. s r.o.'])}",
            f"{s} {self.pick(['Costruzioni', 'Trasporti', 'Arredamenti', 'Meccanica', 'Impianti'])} {self.pick(['S.r.l.', 'S.p.A.', 'S.n.c.', 'Srl'])}",
            f"F.lli {s} {self.pick(['S.n.c.', 'S.r.l.'])}",
            f"{self.pick(['Ets', 'Établissements', 'Transports', 'Menuiserie'])} {s} {self.pick(['SARL', 'SAS', 'et Fils', 'S.A.'])}",
            f"{self.pick(['Construcciones', 'Transportes', 'Talleres'])} {s} {self.pick(['S.L.', 'S.A.'])}",
            f"{s} {self.pick(['Holz', 'Bau', 'Transporte', 'Metalltechnik'])} {self.pick(['GesmbH', 'Ges.m.b.H.', 'OG', 'KG'])}",
            f"{s} {self.pick(TR_TRADES)} {self.pick(TR_FORMS)}",
            f"{s} {' '.join(self.r.sample(TR_TRADES, 2))} {self.pick(TR_FORMS)}"])

    def english_firm(self):
        """Firms of the USA and Britain under a coined English name, with the
        name's first part or first word as their short name."""
        # Always one coined word: English words alone ("Shared Buffers") are
        # far more often no firm at all.
        word = self.pick(EN_HEADS) + self.pick(EN_TAILS)
        trade = self.pick(EN_TRADES)
        r = self.r.random()
        if r < 0.15:
            name = f"{word} Fund {self.pick(['I', 'II', 'III', 'IV'])}, L.P."
        elif r < 0.3:
            name = f"{word} {trade}"
        else:
            name = f"{word} {trade}{self.pick([', Inc.', ' Inc.', ' LLC', ', LLC', ' Ltd', ' Ltd.', ' plc', ' Corp.', ' Corporation', ' GmbH'])}"
        return name, self.pick([word, f"{word} {trade}"])

    def union_or_group(self):
        """Unions and other firms that texts name by their brand alone, and
        groups of firms: names without a legal form that the tagger must
        know by their words."""
        if self.chance(0.4):
            return self.pick(self.known_firms)
        base = self.surname() if self.chance(0.6) else self.firm_word()
        return self.pick([f"{base}-Gruppe", f"{base} Gruppe", f"{base} Group", f"{base}-Unternehmensgruppe",
                          f"Unternehmensgruppe {base}", f"{base} Holding"])

    def department(self):
        return self.pick(DEPARTMENTS)

    def foreign_address(self):
        tmpl, streets, cities, code, iso = self.pick(FOREIGN_ADDRESSES)
        # Half the time any town of the country, so that the tagger learns
        # the layout and not a short list of towns.
        towns = self.world.get(iso)
        city = self.pick(towns) if towns and self.chance(0.5) else self.pick(cities)
        if self.chance(0.15):
            # Letterheads and footers put the whole address on one line.
            tmpl = tmpl.replace("\n", ", ")
            if code not in ("us", "ca"):  # the state stays after its town's comma
                tmpl = tmpl.replace(", ", self.pick([" · ", " | ", " · "]))
        country = self.pick(["Polen", "Poland"])
        us_street = f"{self.pick(US_STREET_NAMES)} {self.pick(US_STREET_WORDS)}"
        if self.chance(0.3):
            us_street = f"{self.pick(['North', 'South', 'East', 'West', 'N.', 'S.', 'E.', 'W.'])} {us_street}"
        zip_code = f"{self.r.randint(1000, 99999):05d}" + (f"-{self.r.randint(0, 9999):04d}" if self.chance(0.2) else "")
        return tmpl.format(s=self.pick(streets) if streets else "", n=self.r.randint(1, 120)
                           if not tmpl.startswith("{n} {us_street}") else self.r.randint(1, 9999), city=city,
                           us_street=us_street, st=self.pick(US_STATES), zip=zip_code,
                           ca_prov=self.pick(["ON", "QC", "BC", "AB"]),
                           ca_code=f"{self.pick('KLMNPTVH')}{self.r.randint(0, 9)}{self.pick('ABCEGHJKLMNPRSTVXY')} "
                                   f"{self.r.randint(0, 9)}{self.pick('ABCEGHJKLMNPRSTVXY')}{self.r.randint(0, 9)}",
                           tr_mah=self.pick(["Fatih", "Yıldırım", "Cumhuriyet", "Atatürk", "Barbaros", "Yeni"]),
                           tr_dist=self.pick(TR_DISTRICTS),
                           gr_code=f"{self.r.randint(100, 859)} {self.r.randint(0, 99):02d}",
                           c4=self.r.randint(1000, 9999), c5=f"{self.r.randint(1000, 99999):05d}",
                           c6=f"{self.r.randint(10000, 999999):06d}",
                           cpl=f"{self.r.randint(10, 99)}-{self.r.randint(100, 999)}",
                           nl="".join(self.pick("ABCDEFGHJKLMNPRSTVWXZ") for _ in range(2)), country=country,
                           cpt=f"{self.r.randint(1000, 9999)}-{self.r.randint(1, 999):03d}",
                           m=self.r.randint(1, 40), fl=self.pick(["3.º B", "2.º izq.", "bajo", "1.º A"]),
                           ccz=f"{self.r.randint(100, 799)} {self.r.randint(0, 99):02d}",
                           uk=self.pick(["SW1A 1AA", "M1 2AB", "LS1 4DY", "BS1 5TR"]),
                           es=self.pick(["Spanien", "España"]), cz=self.pick(["Tschechien", "Česká republika"]),
                           ie=self.pick(["Irland", "Ireland"]), gb=self.pick(["Großbritannien", "United Kingdom", "Vereinigtes Königreich", "England"]),
                           dfl=self.pick(["3. th.", "st. tv.", "2. tv.", "1. mf."]),
                           dk=self.pick(["Dänemark", "Danmark"]),
                           pv=self.pick(["RM", "FI", "BZ", "TN", "GE", "MI"]),
                           **{k: self.country(k) for k in COUNTRY_NAMES})

    def country(self, key):
        name = self.pick(COUNTRY_NAMES[key])
        return name.upper() if self.chance(0.25) else name

    def plain_street(self):
        """A street without a street word; the house number follows as usual."""
        if self.chance(0.6):
            park = self.pick(PARK_STREETS)
            r = self.r.random()
            if r < 0.6:
                return f"{park} {self.pick(PARK_QUALIFIERS)}"
            if r < 0.8:
                return f"{park} {self.pick(self.places).split()[0]}"
            return park
        return self.pick(PLAIN_STREETS)

    def court(self, place=None):
        kind = self.wpick(COURT_KINDS)
        return f"{kind} {place or self.pick(self.places)}"

    def authority(self, place=None):
        place = place or self.pick(self.places)
        return self.pick([f"Finanzamt {place}", f"Finanzamt {place}-{self.pick(['Nord', 'Süd', 'Mitte', 'Land'])}",
                          f"Stadt {place}", f"Jobcenter {place}", f"Landratsamt {place}",
                          f"Bürgeramt {place}", "Familienkasse", "Agentur für Arbeit " + place,
                          "Deutsche Rentenversicherung Bund", f"Ordnungsamt der Stadt {place}"])

    # --- places and addresses ------------------------------------------------
    def street(self):
        r = self.r.random()
        if r < 0.5:
            return self.pick(STREET_ROOTS) + self.wpick(STREET_SUFFIXES)
        if r < 0.65:
            given = self.pick(MALE + FEMALE).split("-")[0]
            return f"{given}-{self.pick(FREQUENT_SURNAMES)}-" + self.pick(
                ["Straße", "Str.", "Allee", "Weg", "Platz", "Ring"])
        if r < 0.8:
            place = self.pick(self.places).split()[0].split("-")[0]
            adj = place + ("er" if not place.endswith("e") else "r")
            return f"{adj} {self.pick(STREET_WORDS)}"
        if r < 0.88:
            return self.pick(STREET_PREFIXED)
        if r < 0.91:
            return f"{self.place_adjective()} {self.pick(STREET_NOUNS)}"
        if r < 0.96:
            return self.plain_street()
        return self.surname().split("-")[0] + self.wpick(STREET_SUFFIXES)

    def house_number(self):
        n = str(int(self.r.paretovariate(1.1)) if self.chance(0.5) else self.r.randint(1, 180))
        r = self.r.random()
        if r < 0.12:
            n += self.pick("abcd")
        elif r < 0.15:
            n += " " + self.pick("ab")
        elif r < 0.19:
            n += f"{self.pick(['-', '–', '-', ' - '])}{int(n) + self.pick([1, 2, 4, 6])}"
        return n

    def address(self):
        code, place = self.pick(self.postal)
        return Address(self.street(), self.house_number(), code, place)

    def address_pieces(self, a, layout=None):
        """An address block as one LOC span; returns pieces."""
        layout = layout or self.wpick([("comma", 6), ("break", 4), ("dot", 1), ("reverse", 1),
                                       ("dcode", 1), ("country", 1), ("district", 0.5), ("foreign", 0.5)])
        if layout in ("comma", "break") and self.chance(0.04):
            layout = "foreign"
        # A letter abroad or a letterhead may close the block with the country.
        home = "" if self.chance(0.95) else self.country("de")
        if layout == "comma":
            return [(f"{a.street_line}, {a.city_line}" + (f", {home}" if home else ""), "LOC")]
        if layout == "break":
            return [(f"{a.street_line}\n{a.city_line}" + (f"\n{home}" if home else ""), "LOC")]
        if layout == "dot":
            sep = self.wpick([(" · ", 6), (" | ", 2), (" – ", 1), ("  ·  ", 1), (" • ", 1)])
            home = home or (self.country("de") if self.chance(0.15) else "")
            return [(f"{a.street_line}{sep}{a.city_line}" + (f"{sep}{home}" if home else ""), "LOC")]
        if layout == "reverse":
            return [(f"{a.place}, {a.street_line}", "LOC")]
        if layout == "dcode":
            return [(f"{a.street_line}, D-{a.city_line}", "LOC")]
        if layout == "country":
            return [(f"{a.street_line}, {a.city_line}, Deutschland", "LOC")]
        if layout == "prose":
            return [(a.street_line, "LOC"), (" in ", None), (a.place, "LOC")]
        if layout == "street":
            return [(a.street_line, "LOC")]
        if layout == "city":
            return [(a.city_line, "LOC")]
        if layout == "district":
            return [(f"{self.district_name()}, {a.street_line}, {a.city_line}", "LOC")]
        if layout == "foreign":
            return [(self.foreign_address(), "LOC")]
        raise ValueError(layout)

    def square(self):
        """A named square or quarter without a street suffix."""
        return self.pick([self.pick(FIRM_HEADS) + self.pick(["stern", "markt", "tor", "eck", "kreuz", "plan"]),
                          self.pick(STREET_ROOTS) + self.pick(["platz", "markt", "tor"]),
                          self.place_adjective() + " " + self.pick(["Tor", "Markt", "Platz", "Kreuz"])])

    def district_name(self):
        return self.pick(self.lex["places"]).split()[0]

    def postbox(self):
        code, place = self.pick(self.postal)
        n = f"{self.r.randint(10, 99)} {self.r.randint(10, 99)} {self.r.randint(10, 99)}"
        return [(f"Postfach {n}\n{code} {place}", "LOC")]

    def place(self):
        towns = self.world.get(self.wpick(PLACE_COUNTRIES)) if self.chance(0.06) else None
        if towns:
            # A town abroad or a district at home standing alone
            # ("mit Sitz in Annecy", "wohnhaft in Wieseck").
            return self.pick(towns)
        p = self.pick(self.places) if self.chance(0.8) else self.pick(self.lex["places"])
        r = self.r.random()
        if r < 0.06:
            p = f"{p.split()[0]}-{self.pick(DISTRICT_SUFFIXES)}"
        elif r < 0.1:
            p = f"{p.split()[0]}-{self.pick(self.places).split()[0]}"
        elif r < 0.2 and " " in p and not p.startswith("Bad "):
            p = p.split()[0]
        elif r < 0.23:
            for full, short in ((" vor der ", " v. d. "), (" am Main", " a. M."), (" im Breisgau", " i. Br."),
                                (" an der ", " a. d. "), (" in der ", " i. d. "), (" am ", " a. "),
                                (" (Saale)", "/Saale"), ("/Sachsen", "/Sa."), (" in Sachsen", " i. Sa."),
                                ("/Vogtland", "/V.")):
                if full in p:
                    p = p.replace(full, short)
                    break
        return p

    # --- unlabelled numbers --------------------------------------------------
    def date(self, words=None):
        y = self.r.randint(2019, 2025)
        m = self.r.randint(1, 12)
        d = self.r.randint(1, 28)
        if words is None:
            words = self.chance(0.3)
        if words:
            return f"{d}. {MONTHS[m - 1]} {y}"
        return self.pick([f"{d:02d}.{m:02d}.{y}", f"{d}.{m}.{y}", f"{d:02d}.{m:02d}.{y % 100:02d}"])

    def birth_place(self):
        """Places of birth include foreign towns in their own spelling."""
        return self.pick(self.lex["places"]) if self.chance(0.3) else self.place()

    def birth_date(self):
        return f"{self.r.randint(1, 28):02d}.{self.r.randint(1, 12):02d}.{self.r.randint(1938, 2004)}"

    def phone(self):
        area = self.pick(["030", "040", "089", "0221", "069", "0711", "0211", "0341", "0351", "0511",
                          "0231", "0201", "0421", "0911", "0621", "0761", "06172", "07071", "0170",
                          "0151", "0176", "0160"])
        num = str(self.r.randint(100000, 99999999))
        return self.pick([f"{area} {num}", f"{area}/{num}", f"+49 {area[1:]} {num}",
                          f"+49 ({area[1:]}) {num[:3]} {num[3:]}", f"{area} {num[:-2]}-{num[-2:]}",
                          f"+49 (0){area[1:]} {num}"])

    def email(self, p=None, domain=None):
        def ascii_fold(s):
            table = str.maketrans({"ä": "ae", "ö": "oe", "ü": "ue", "ß": "ss", " ": "", "'": ""})
            s = unicodedata.normalize("NFKD", s.lower().translate(table))
            return "".join(c for c in s if c.isascii() and (c.isalnum() or c in ".-")) or "post"
        if p is None:
            local = self.pick(["info", "kontakt", "office", "post", "service", "buchhaltung", "kanzlei"])
        else:
            g, l = ascii_fold(p.given.split()[0]), ascii_fold(p.surname)
            local = self.pick([f"{g}.{l}", f"{g[0]}.{l}", f"{l}", f"{g}{l[:1]}", f"{g}.{l}{self.r.randint(1, 99)}"])
        dom = domain or self.pick(EMAIL_DOMAINS)
        return f"{local}@{dom}"

    def domain_for(self, company):
        base = company.short or company.name.split()[0]
        base = "".join(c for c in base.lower().replace("ü", "ue").replace("ö", "oe").replace("ä", "ae")
                       .replace("ß", "ss") if c.isascii() and c.isalnum())
        return f"{base or 'firma'}.{self.pick(['de', 'de', 'com', 'eu', 'net'])}"

    def iban(self):
        digits = "".join(str(self.r.randint(0, 9)) for _ in range(20))
        raw = "DE" + digits
        if self.chance(0.6):
            return " ".join(raw[i:i + 4] for i in range(0, len(raw), 4))
        return raw

    def bic(self):
        return "".join(self.pick("ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(4)) + "DE" + \
            "".join(self.pick("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") for _ in range(self.pick([2, 5])))

    def amount(self):
        v = self.r.randint(5, 250000) if self.chance(0.3) else self.r.randint(5, 5000)
        return f"{v:,}".replace(",", ".") + f",{self.r.randint(0, 99):02d}"

    def case_number(self):
        return self.pick([f"{self.r.randint(1, 60)} C {self.r.randint(100, 9999)}/{self.r.randint(19, 25)}",
                          f"{self.r.randint(1, 30)} O {self.r.randint(10, 999)}/{self.r.randint(19, 25)}",
                          f"{self.r.randint(1, 20)} Ca {self.r.randint(100, 3999)}/{self.r.randint(19, 25)}",
                          f"{self.r.randint(1, 20)} S {self.r.randint(10, 300)}/{self.r.randint(19, 25)}"])

    def register_number(self):
        return f"{self.pick(['HRB', 'HRB', 'HRA', 'GnR', 'VR', 'PR'])} {self.r.randint(100, 250000)}"

    def ref(self):
        return self.pick([f"{self.r.randint(2019, 2025)}/{self.r.randint(1, 9999):04d}",
                          f"{self.pick('ABCDEFGHKMNRSTW')}{self.pick('ABCDEFGHKMNRSTW')}-{self.r.randint(1000, 99999)}",
                          f"{self.r.randint(100000, 9999999)}"])

    def tax_number(self):
        return f"{self.r.randint(10, 99)}/{self.r.randint(100, 999)}/{self.r.randint(10000, 99999)}"
