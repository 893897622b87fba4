"""Sentence templates of the generated corpus and their filler.

Slots: {P} a mention of the first person (name with or without form of
address), {Pn} form of address + surname, {Pb} bare surname, {Pg} genitive of
the surname, {Pf} full name, {Pgiven} given name; {Q...} the same for the
second person; {C} company, {Cs} its short reference, {L} a place, {A} an
address in one line, {CT} a court, {AU} an authority (both ORG), {D} a date,
{M} an amount, {R} a reference number."""
import re

from corpus_parts import CAR_MODELS, PEOPLE_NOUNS, TIME_SURNAMES

PROSE = """
Der Kläger macht gegen die Beklagte einen Anspruch auf Zahlung rückständiger Miete geltend.
Die Beklagte bestreitet den Anspruch dem Grunde und der Höhe nach.
Mit Schreiben vom {D} forderte {P} die {C} zur Zahlung von {M} EUR auf.
{Pn} hat die Rechnung vom {D} bis heute nicht beglichen.
Die {Cs} hat die Leistung am {D} vollständig erbracht.
Zeuge: {P}, zu laden über die Beklagte.
Beweis: Zeugnis {Pg} Ehefrau, {Qf}, {A}.
{Pgs} Schreiben vom {D} ging am Folgetag bei der {Cs} ein.
Auf die Mahnung vom {D} reagierte {Pn} nicht.
Der Vertrag wurde am {D} in {L} unterzeichnet.
Die Parteien streiten über die Wirksamkeit der Kündigung vom {D}.
Die Kündigung ist unwirksam, weil sie nicht formgerecht erklärt wurde.
Wegen der weiteren Einzelheiten wird auf die gewechselten Schriftsätze nebst Anlagen Bezug genommen.
Die Klage ist zulässig und begründet.
Die Kosten des Rechtsstreits trägt die Beklagte.
Das Urteil ist gegen Sicherheitsleistung in Höhe von 110 % des jeweils zu vollstreckenden Betrages vorläufig vollstreckbar.
{Pn} erklärte in der mündlichen Verhandlung, er habe von dem Mangel erst im Sommer erfahren.
Nach Angaben von {Pn} wurde die Ware am {D} an die {Cs} geliefert.
Der Geschäftsführer der {C}, {Qf}, bestätigte den Eingang der Zahlung.
{Qn} teilte mit, dass die {Cs} an einer gütlichen Einigung interessiert sei.
Die Zahlung erfolgte auf das Konto der {Cs} bei der Sparkasse.
{Pb} war seit {D} bei der {C} als Sachbearbeiter beschäftigt.
Der Beklagte ist von Beruf Koch und arbeitet in einem Restaurant in {L}.
Im Sommer 2023 trat erstmals Feuchtigkeit im Schlafzimmer auf.
Der Mieter zeigte den Mangel im Winter schriftlich an.
Ein Richter des Landgerichts hat die Sache bereits im Vorjahr entschieden.
Der Bauer des Nachbargrundstücks nutzt den Weg seit Jahrzehnten.
Das Fahrzeug, Farbe Braun-Metallic, wurde am {D} übergeben.
Die Wände wurden in Weiß gestrichen; die Fenster sind mit Rahmen in Braun ausgeführt.
Der Schaden entstand durch einen tropfenden Hahn in der Küche.
Wie ein Fischer am Ufer bemerkte, war der Steg bereits beschädigt.
Der Kläger hält Hühner und einen Hahn im Garten.
Die Vollmacht wurde am {D} erteilt und liegt dem Gericht im Original vor.
Die Forderung ist seit dem {D} fällig.
Der Beklagte befindet sich seit dem {D} in Verzug.
Zinsen in Höhe von fünf Prozentpunkten über dem Basiszinssatz sind geschuldet.
{Pf} ist alleinige Gesellschafterin der {C}.
{Pf}, geboren am {BD} in {L}, ist Inhaber des Kontos.
Die {Cs} hat ihren Sitz in {L}.
Die Gesellschaft hat ihren Sitz in {L}.
Die Wohnung befindet sich im Haus {Astreet} in {L}.
Herr {Pb} und Frau {Qb} waren bei der Besprechung am {D} anwesend.
Nach Rücksprache mit {Pn} übersenden wir Ihnen anbei die Unterlagen.
Wir verweisen auf unser Schreiben vom {D} sowie auf das Telefonat mit {Qn}.
{Pg} Angaben zufolge wurde die Ware beschädigt ausgeliefert.
Die Richtigkeit der Angaben {Pgs2} wird bestritten.
Die Beklagte hat mit Schreiben ihres Prozessbevollmächtigten vom {D} die Aufrechnung erklärt.
Ein Anspruch auf Schadensersatz besteht nicht.
Die Miete beträgt monatlich {M} EUR zuzüglich einer Vorauszahlung auf die Betriebskosten.
Die Kaution in Höhe von {M} EUR ist auf einem Sparkonto angelegt.
Der Arbeitnehmer erhält ein monatliches Bruttogehalt von {M} EUR.
{Pn} wird ab dem {D} als Projektleiter in {L} eingesetzt.
Das Darlehen wird mit 4,2 % jährlich verzinst.
Bitte überweisen Sie den Betrag von {M} EUR bis zum {D}.
Sollten Sie die Zahlung bereits veranlasst haben, betrachten Sie dieses Schreiben als gegenstandslos.
Für Rückfragen steht Ihnen {P} gerne zur Verfügung.
Die Unterlagen wurden {Pn} am {D} persönlich übergeben.
Der Vorgang wird bei uns unter dem Zeichen {R} geführt.
Wir haben die {C} mit der Wahrnehmung unserer Interessen beauftragt.
Die Lieferung erfolgte durch die {C} aus {L}.
Der Sachverständige {Pf} kommt in seinem Gutachten vom {D} zu dem Ergebnis, dass ein Baumangel vorliegt.
Die Gesellschafterversammlung hat {Pf} mit Wirkung zum {D} zum Geschäftsführer bestellt.
Das Arbeitsverhältnis mit {Pn} endet mit Ablauf des {D}.
Die Erblasserin verstarb am {D} in {L}.
{Pf} hat die Erbschaft angenommen.
Die Beklagte wird verurteilt, an den Kläger {M} EUR nebst Zinsen zu zahlen.
Im Übrigen wird die Klage abgewiesen.
Die Berufung wird nicht zugelassen.
Der Streitwert wird auf {M} EUR festgesetzt.
Die Vertragsstrafe ist verwirkt.
Der Versicherungsnehmer hat den Schaden unverzüglich gemeldet.
Der Schaden wurde durch unseren Gutachter {Pf} besichtigt.
Eine Kopie dieses Schreibens erhält {Qn} zur Kenntnis.
Die Rechnung der {C} vom {D} über {M} EUR ist beigefügt.
{Pb} bestreitet, die Ware jemals erhalten zu haben.
Nach dem Tod {Pg2} ging das Grundstück auf die Erben über.
Die Tochter {Pgiven} und der Sohn {Qgiven} sind zu gleichen Teilen Erben.
Die Ehefrau des Erblassers, {Qf}, lebt in {L}.
Frau {Qb} wohnt inzwischen in {L}.
Herr {Pb} ist im Jahr 2021 nach {L} verzogen.
{Pf} aus {L} hat an der Versammlung teilgenommen.
{Pb} erklärte, er habe von dem Vorgang nichts gewusst.
{Pb} bestreitet dies.
Laut {Pb} wurde die Zahlung bereits geleistet.
Nach Angaben von {Pb} war die Tür verschlossen.
{Pb} hat den Vertrag für die {Cs} unterschrieben.
Auch {Qb} bestätigte den Ablauf.
Die Aussage von {Pb} ist glaubhaft.
{Pb} und {Qb} erschienen pünktlich zum Termin.
{Pb} hielt sich zu diesem Zeitpunkt in {L} auf.
{Qb} widersprach der Darstellung {Pg2} entschieden.
{Pg} Vortrag ist unsubstantiiert.
{Pgiven} {Pb} übernahm daraufhin die Leitung.
Die Reise führte über {L} nach {L}.
In {L} wurde der Schaden erstmals festgestellt.
Die Filiale in {L} wurde zum Jahresende geschlossen.
Der Umzug von {L} nach {L} erfolgte im Frühjahr.
{L} war der letzte gewöhnliche Aufenthalt der Erblasserin.
Die Zahlung wurde am Schalter in {L} geleistet.
Die Ware wurde von {L} aus versandt.
Die Gesellschaft unterhält Niederlassungen in {L} und {L}.
Das Objekt in {L} ist vermietet.
Die Geschwister wohnen in {L} und {L}.
Die Schuldnerin ist nach {L} verzogen; die neue Anschrift lautet {Afor}.
Der Käufer hat seinen Wohnsitz im Ausland: {Afor}.
Die Baustelle befindet sich {Astreet}.
Der Unfall ereignete sich an der Einmündung {Astreet} in {L}.
Am {D} fand in den Räumen der {Cs} ein Gespräch statt.
Die {Cs} und {Pn} haben sich auf einen Vergleich geeinigt.
Die Ware wurde im Lager der {Cs} in {L} eingelagert.
Die Kosten für den Umzug nach {L} trägt der Arbeitgeber.
Das Schreiben der {CT} vom {D} liegt vor.
Die {AU} hat mit Bescheid vom {D} eine Nachzahlung festgesetzt.
Gegen den Bescheid der {AU} wurde fristgerecht Einspruch eingelegt.
Das Verfahren ist beim {CT} anhängig.
Der Termin zur mündlichen Verhandlung findet am {D} vor dem {CT} statt.
Der Antrag ist an das {CT} zu richten.
Der Mahnbescheid wurde am {D} zugestellt.
Gegen den Vollstreckungsbescheid hat der Antragsgegner Einspruch eingelegt.
Die Prüfung der Unterlagen durch {Pn} hat ergeben, dass die Abrechnung fehlerhaft ist.
Laut Protokoll stimmte {Pf} dem Beschluss zu, während sich {Qf} der Stimme enthielt.
Zum Versammlungsleiter wurde {Pf} gewählt.
{Pn} stellte fest, dass die Versammlung ordnungsgemäß einberufen wurde.
Die Buchhaltung der {Cs} hat die Zahlung am {D} verbucht.
Die Kammer hält es für ausgeschlossen, dass {Pb} die Zahlung absichtlich verzögerte.
Es ist nicht ersichtlich, dass {Pb} von dem Mangel wusste.
Dass {Pb} den Vertrag kannte, ist unstreitig.
Der Geschäftsführer der Beklagten, {Pn}, teilte mit, die Lieferung verzögere sich.
{Pg} Zusage, man werde bis Ende des Monats zahlen, wurde nicht eingehalten.
{Pg} Einwand greift nicht durch.
Die Gläubigerin wird vertreten durch {C}, {L}.
Die Ware hatte die Klägerin bei {C} in {L} erworben.
Die Firma {C} aus {L} hat das Dach neu eingedeckt.
Geschäftsführer ist Dr. h. c. {Pf}.
Die Mieterin {Pf} ist zum {D} ausgezogen.
Vermieter ist {Pf}, {A}.
Darin bittet {Pb} lediglich um Geduld.
Am {D} rief {Pb} erneut an.
Danach erklärte {Pb}, die Sache sei erledigt.
Trotz Mahnung zahlte {Pb} nicht.
Erst nach Fristablauf meldete sich {Pb} wieder.
In der Nachricht schreibt {Pb}, er werde bis Freitag zahlen.
Verwendungszweck: {R} / {Pb}
Verwendungszweck: Miete {Pf}
Der Kläger betreibt das Restaurant „{Cq}“.
Die Feier fand im Hotel „{Cq}“ statt.
Ihre Kundenberaterin steht Ihnen in unserer Geschäftsstelle {L} zur Verfügung.
Die Filiale {L} ist montags geschlossen.
Die Praxis befindet sich am {Sq}.
Das Büro liegt direkt am {Sq} in {L}.
Treffpunkt ist der {Sq}.
Die {C} (nachfolgend: {Cs}) hat den Vertrag gekündigt.
Die {C} (im Folgenden: „{Cs}“) ist Eigentümerin des Grundstücks.
Die {C} – nachfolgend {Cs} genannt – hat die Leistung abgelehnt.
{Cs} verweigert die Zahlung.
Laut {Cs} ist die Ware mangelfrei.
Die {Cs} hält 100 % der Anteile an der Beklagten.
Der Vorstand der {Cs} hat den Antrag abgelehnt.
Ein Mitarbeiter der {Cs} hat den Schaden aufgenommen.
Wir haben {Cs} zur Stellungnahme aufgefordert.
Anwesend waren {Plist}.
An der Besichtigung nahmen {Plist} teil.
Als Zeugen werden {Plist} benannt.
Geschäftsführer ist {Pf} aus {L}.
Gesellschafter sind {Plist}.
Wir teilen Ihnen mit, dass {Pn} die Sache übernimmt.
Bitte beachten Sie, dass {Pn} ab dem {D} nicht mehr für uns tätig ist.
Es ist bekannt, dass {Pn} die Unterlagen bereits erhalten hat.
Bezüglich Ihres Schreibens teilen wir mit, dass {Qn} die Bearbeitung übernommen hat.
Das Schreiben von {Pgiven} ging an {Qgiven}, der es weiterleitete.
{Pgiven} hat die Schlüssel an {Qgiven} übergeben.
Laut {Pgiven} war die Heizung seit Tagen defekt.
Die Nachricht von {Pgiven} kam erst am Abend.
Ich habe mit {Pgiven} telefoniert; {Qgiven} war nicht erreichbar.
Die Kinder {Pgiven} und {Qgiven} leben bei der Mutter.
{Cs} begründet dies mit Lieferengpässen.
Die {Cs} hat die Arbeiten eingestellt; {Cs} verweist auf höhere Gewalt.
Sitz der Gesellschaft ist {L}.
In {L} bewohnt er aus beruflichen Gründen eine Zweitwohnung.
In {L} unterhält die {Cs} ein Lager.
Nach {L} verzog die Familie im Jahr 2020.
Der Kläger ist in {L} aufgewachsen.
Die Kammer besteht aus dem Richter am Arbeitsgericht {Pb} als Vorsitzendem sowie den ehrenamtlichen Richtern {Qf} und {Pf}.
"""

# Sentences that hold capitalised common nouns only: the tagger must learn
# that these are no entities.
PLAIN = """
Die Klage wird abgewiesen.
Der Kläger trägt die Kosten des Verfahrens.
Die Kündigung des Mietverhältnisses erfolgt fristgerecht zum Monatsende.
Die Rechnung ist innerhalb von 14 Tagen ohne Abzug zahlbar.
Die Vollmacht berechtigt zur Vertretung in allen gerichtlichen und außergerichtlichen Angelegenheiten.
Die Miete ist monatlich im Voraus bis zum dritten Werktag zu zahlen.
Der Vertrag verlängert sich um jeweils ein Jahr, wenn er nicht gekündigt wird.
Gerichtsstand ist der Sitz der Gesellschaft.
Änderungen und Ergänzungen dieses Vertrages bedürfen der Schriftform.
Sollte eine Bestimmung dieses Vertrages unwirksam sein, bleibt die Wirksamkeit der übrigen Bestimmungen unberührt.
Die Gewährleistung richtet sich nach den gesetzlichen Vorschriften.
Die Beklagte hat die Einrede der Verjährung erhoben.
Der Schuldner ist zahlungsunfähig.
Der Insolvenzantrag ist zulässig.
Die Gläubigerin hat ihre Forderung zur Tabelle angemeldet.
Der Erbschein weist die Erben zu gleichen Teilen aus.
Die Testamentsvollstreckung ist angeordnet.
Der Mieter ist verpflichtet, die Schönheitsreparaturen auszuführen.
Der Vermieter hat die Nebenkostenabrechnung verspätet erstellt.
Die Nachzahlung ist innerhalb eines Monats nach Zugang des Bescheides fällig.
Gegen diesen Bescheid kann innerhalb eines Monats nach Bekanntgabe Einspruch eingelegt werden.
Der Einspruch ist schriftlich oder elektronisch einzulegen.
Bitte geben Sie bei Zahlung stets die Rechnungsnummer an.
Die Lieferung erfolgt frei Haus.
Es gelten unsere Allgemeinen Geschäftsbedingungen.
Der Darlehensnehmer kann das Darlehen jederzeit ganz oder teilweise zurückzahlen.
Die Bank ist berechtigt, bei Zahlungsverzug den Vertrag zu kündigen.
Der Kontostand wird Ihnen monatlich mitgeteilt.
Einwendungen gegen den Rechnungsabschluss sind innerhalb von sechs Wochen zu erheben.
Die Versicherung leistet nur im Rahmen der vereinbarten Deckungssumme.
Der Arbeitnehmer hat Anspruch auf 30 Arbeitstage Urlaub im Kalenderjahr.
Die Probezeit beträgt sechs Monate.
Nebentätigkeiten bedürfen der vorherigen Zustimmung des Arbeitgebers.
Er war stets pünktlich, zuverlässig und hilfsbereit.
Sein Verhalten gegenüber Vorgesetzten, Kollegen und Kunden war jederzeit einwandfrei.
Wir bedauern sein Ausscheiden und wünschen ihm für die Zukunft alles Gute.
Der Kaufpreis ist binnen zehn Tagen nach Zugang der Fälligkeitsmitteilung des Notars zu zahlen.
Besitz, Nutzen und Lasten gehen mit vollständiger Kaufpreiszahlung auf den Käufer über.
Die Auflassung wird erklärt.
Die Beteiligten bewilligen und beantragen die Eintragung einer Auflassungsvormerkung.
Die Niederschrift wurde den Erschienenen vorgelesen, von ihnen genehmigt und eigenhändig unterschrieben.
Der Geschäftsführer ist von den Beschränkungen des § 181 BGB befreit.
Die Einlagen sind voll eingezahlt.
Das Stammkapital beträgt 25.000,00 EUR.
Die Gesellschafterversammlung ist beschlussfähig.
Der Beschluss wurde einstimmig gefasst.
Weitere Tagesordnungspunkte lagen nicht vor.
Die Sitzung wurde um 11:45 Uhr geschlossen.
Wir bitten um Prüfung und Rückmeldung bis Ende der Woche.
Anbei erhalten Sie die angeforderten Unterlagen.
Vielen Dank für Ihre schnelle Rückmeldung.
Die Unterlagen sind vollständig.
Eine Abschrift für die Akten ist beigefügt.
Der Sachverhalt stellt sich wie folgt dar.
Die Forderung setzt sich wie folgt zusammen.
Die Räumung der Wohnung wurde angekündigt.
Die Schlüssel wurden vollständig übergeben.
Die Mietsache wurde in vertragsgemäßem Zustand zurückgegeben.
Der Antrag auf Prozesskostenhilfe wird zurückgewiesen.
Die sofortige Beschwerde ist zulässig.
Rechtsbehelfsbelehrung
Gegen dieses Urteil ist das Rechtsmittel der Berufung gegeben.
Die Berufung ist binnen einer Notfrist von einem Monat einzulegen.
Hinweis zum Datenschutz: Ihre Daten werden nur zur Bearbeitung dieses Vorgangs verwendet.
Mit der Übersendung ist keine Anerkennung einer Rechtspflicht verbunden.
"""

# Frames whose {N} slots take random capitalised common words: the places
# where names and short company references stand ("die Rheinblick") hold
# ordinary nouns far more often, and the tagger must see that.
NOUN_FRAMES = """
Die {N} wurde am {D} beanstandet.
Der {N} ergibt sich aus der Anlage K {k}.
{k}. Der {N} folgt aus dem Vertrag.
{k}. Die {N} ist nicht zu beanstanden.
{k}. Das {N} wurde fristgerecht vorgelegt.
Hinsichtlich der {N} verweisen wir auf unser Schreiben vom {D}.
Das {N} ist Bestandteil dieses Vertrages.
Die {N} und die {N} sind gesondert abzurechnen.
Die Kosten der {N} trägt der Mieter.
Auf die {N} kommt es nicht an.
Eine {N} liegt nicht vor.
Für die {N} gilt eine Frist von zwei Wochen.
{N} und {N} werden nach Verbrauch abgerechnet.
Die {N} der {C} ist nicht zu beanstanden.
Die {N} von {Pn} wurde geprüft.
Nach der {N} ist die {N} unverzüglich anzuzeigen.
Dies gilt nicht für die {N}.
Im Übrigen bleibt die {N} unberührt.
Die {N} erfolgt durch {P}.
{Pn} hat die {N} am {D} übergeben.
Die {Cs} übernimmt die {N} für die {N}.
Zur {N} wird auf die {N} verwiesen.
Die {N} beträgt {M} EUR.
Die {N} in {L} wurde geschlossen.
Der {Ladj} {N} ist seit Jahren angespannt.
Nach dem {Ladj} {N} ist die Miete ortsüblich.
Die {Ladj} {N} wurde im Frühjahr erneuert.
Auf dem {Ladj} {N} fand die Übergabe statt.
Von der {N} wurde die {N} am {D} bestätigt.
Von dem {N} liegt bislang keine {N} vor.
Unser {N} hat die {N} geprüft.
Ihr {N} hat die {N} am {D} erhalten.
Sein {N} hat den Betrieb früher geführt.
Von Montag bis Freitag ist das Büro von 8 bis 16 Uhr besetzt.
Von Januar bis März ruhen die Arbeiten.
Von Dienstag an gilt die neue Regelung.
Von Seiten der {N} bestehen keine Bedenken.
Von Ihrer {N} haben wir bislang nichts gehört.
Das Fahrzeug, ein {Car}, wurde am {D} übergeben.
Beschädigt wurde der {Car} des Geschädigten.
Der Kaufpreis für den gebrauchten {Car} beträgt {M} EUR.
Der {Rw} hat die Unterlagen am {D} übergeben.
Sein {Rw} war bei der Besprechung anwesend.
Ihr {Rw} bestätigte den Termin telefonisch.
Unser {Rw} hat die Arbeiten abgenommen.
Die {Rw} der Gemeinde hat die Bäume markiert.
Nach Auskunft des {Rw}s ist der Schaden behoben.
Der {Rw} und die {Rw} waren nicht erreichbar.
{Rw} und {Rw} bestätigen den Sachverhalt.
{N}: {M} EUR
{N} {M} EUR
{N}:
Betreff: {N}
Anlage: {N}
Abteilung {N}
{N} und {N}
Hilfsweise wird die {N} erklärt.
Der {N} wurde am {D} in der {N} besprochen.
Meine {N} soll das Grundstück erhalten.
Die {N} wird mit dem {N} verrechnet.
Wegen der {N} der {Cs} wird auf Anlage B {k} verwiesen.
Auch die {N} ist zu berücksichtigen.
Gegenstand des Unternehmens ist die {N} von {N}.
Übergeben wurden zwei {Ntrunc}.
Die Vollmacht umfasst alle {Ntrunc}.
Der Betrieb hat seinen Schwerpunkt auf {Ntrunc}.
Nach Prüfung der {Ntrunc} regulieren wir den Schaden.
Der Anspruch folgt aus § {k} Abs. 1 Satz 1 Alt. 1 BGB.
Höhere Freibeträge (z. B. für die {N}) werden berücksichtigt.
Die Kosten für den {N} trägt u. a. der Vermieter.
I. Die {N} ist begründet.
II. Der {N} steht der {N} nicht entgegen.
III. Die {N} beruht auf § {k} ZPO.
IV. Die {N} folgt aus § {k} BGB.
Die Zahlung wurde von der {N} veranlasst.
Das Geld wurde von der Klägerin an die {N} überwiesen.
Die Unterlagen wurden von der Beklagten zur {N} vorgelegt.
Er berichtet an den {N}, derzeit {Pn}.
Die {N} der Wohnung wurde von der Mieterin beanstandet.
Einem {N} steht nichts entgegen.
Nach Prüfung der {N} regulieren wir den Schaden.
Bitte senden Sie uns die {N} zu.
Im {N} ist die Mitbenutzung von {N} und {N} enthalten.
Die {N} wird von der {N} getragen.
Daneben schuldet der Mieter die {N}.
Die {N} und die {N} werden getrennt ausgewiesen.
"""

SLOT = re.compile(r"\{([A-Za-z0-9]+)\}")
PROSE_LINES = [l for l in PROSE.strip().splitlines() if l.strip()]
PLAIN_LINES = [l for l in PLAIN.strip().splitlines() if l.strip()]
NOUN_LINES = [l for l in NOUN_FRAMES.strip().splitlines() if l.strip()]


def fill(gen, template, ctx):
    """Renders one template into pieces. `ctx` holds people (`p`, `q`),
    a company `c` and an optional place `place`."""
    pieces = []
    pos = 0
    for m in SLOT.finditer(template):
        if m.start() > pos:
            pieces.append((template[pos:m.start()], None))
        pieces.extend(slot(gen, m.group(1), ctx))
        pos = m.end()
    if pos < len(template):
        pieces.append((template[pos:], None))
    return pieces


# Slots where a name or short reference stands, and a common noun can stand
# just as well: now and then the noun takes the place, unlabelled.
NOUN_SWAPPABLE = {"Pb", "Qb", "Cs", "Cb", "Cw", "L"}


def slot(gen, name, ctx):
    if name in NOUN_SWAPPABLE and gen.chance(0.12):
        return [(gen.noun(), None)]
    if name[0] in "PQ" and name != "Plist":
        p = ctx["p"] if name[0] == "P" else ctx["q"]
        kind = name[1:]
        if kind == "":
            return gen.mention(p)
        if kind == "n":
            return [(gen.title(p), None), (p.last, "PER")]
        if kind == "b":
            return [(p.last, "PER")]
        if kind == "g":
            return gen.genitive(p)
        if kind == "gs":
            return gen.genitive(p)
        if kind == "g2":
            # genitive after an article: "des Herrn Wolf", "von Herrn Wolf"
            return [("von Frau " if p.female else "des Herrn ", None), (p.last, "PER")]
        if kind == "gs2":
            return [("von Frau " if p.female else "des Herrn ", None), (p.full, "PER")]
        if kind == "f":
            return [(p.full, "PER")]
        if kind == "given":
            return [(p.given, "PER")]
        raise ValueError(name)
    c = ctx["c"]
    if name == "C":
        return [(c.name, "ORG")]
    if name == "Cs":
        return [(c.short or c.name, "ORG")]
    if name == "L":
        return [(ctx.get("place") if ctx.get("place") and gen.chance(0.5) else gen.place(), "LOC")]
    if name == "A":
        return gen.address_pieces(gen.address(), "comma")
    if name == "Plist":
        people = [gen.person() for _ in range(gen.r.randint(2, 4))]
        pieces = []
        for i, p in enumerate(people):
            if i:
                pieces.append((" und " if i == len(people) - 1 else ", ", None))
            if gen.chance(0.3):
                pieces.append((gen.title(p), None))
            pieces.append((p.full, "PER"))
        return pieces
    if name == "Cq":
        w = gen.pick([gen.firm_word(), gen.firm_word() + " " + gen.place().split()[0],
                      "Zum " + gen.pick(["Goldenen Hirsch", "Schwarzen Adler", "Alten Fritz", "Grünen Baum"]),
                      "Haus " + gen.place().split()[0], gen.pick(["La ", "Da ", "Casa ", "Villa "]) + gen.surname()])
        return [(w, "ORG")]
    if name == "Cb":
        return [(gen.bare_firm(), "ORG")]
    if name == "Cw":
        return [(gen.brand_word(), "ORG")]
    if name == "Sq":
        return [(gen.square(), "LOC")]
    if name == "Afor":
        return gen.address_pieces(gen.address(), gen.pick(["foreign", "district", "dcode"]))
    if name == "Astreet":
        return [(gen.address().street_line, "LOC")]
    if name == "CT":
        return [(gen.court(), "ORG")]
    if name == "AU":
        return [(gen.authority(), "ORG")]
    if name == "N":
        return [(gen.noun(), None)]
    if name == "Car":
        # Makes and models of cars name products, no firm or person.
        return [(gen.pick(CAR_MODELS), None)]
    if name == "Rw":
        return [(gen.pick(PEOPLE_NOUNS), None)]
    if name == "Ladj":
        # A town's adjective before a common noun names no firm.
        return [(gen.place_adjective(), None)]
    if name == "Ntrunc":
        # Coordinated compounds with a suspended part: "Wohnungs- und Briefkastenschlüssel".
        head = gen.noun()
        parts = [gen.noun() for _ in range(gen.r.randint(1, 3))]
        first = ", ".join(p + gen.pick(["", "s"]) + "-" for p in parts)
        return [(f"{first} und {gen.noun()}{head[0].lower()}{head[1:]}", None)]
    if name == "k":
        return [(str(gen.r.randint(1, 12)), None)]
    if name == "D":
        return [(gen.date(), None)]
    if name == "BD":
        return [(gen.birth_date(), None)]
    if name == "M":
        return [(gen.amount(), None)]
    if name == "R":
        return [(gen.ref(), None)]
    raise ValueError(name)


# Sentences that use a person's surname as the word of time it also is
# (see TIME_SURNAMES): unlabelled.
TIME_ECHOES = ["{Prep} {w} wird die Sache erneut besprochen.", "Bis zum {w} ist nichts weiter zu veranlassen.",
               "{Prep} {w} ruhten die Arbeiten.", "Seit dem letzten {w} ist keine Zahlung eingegangen.",
               "Der Termin {prep} {w} wurde abgesagt."]


def time_echo(gen, p):
    """A sentence with `p`'s surname as a word of time, or None."""
    prep = TIME_SURNAMES.get(p.surname) if not p.particle else None
    if prep is None:
        return None
    line = gen.pick(TIME_ECHOES)
    return line.format(Prep=prep.capitalize(), prep=prep, w=p.surname)


def prose(gen, doc, ctx, count, plain_share=0.35):
    """Appends `count` sentences as one paragraph (or several)."""
    for i in range(count):
        echo = time_echo(gen, ctx["p"]) if gen.chance(0.3) else None
        if echo:
            doc.t(echo)
        elif gen.chance(plain_share):
            if gen.chance(0.5):
                doc.m(fill(gen, gen.pick(NOUN_LINES), ctx))
            else:
                doc.t(gen.pick(PLAIN_LINES))
        else:
            doc.m(fill(gen, gen.pick(PROSE_LINES), ctx))
        doc.t("\n\n" if gen.chance(0.3) or i == count - 1 else " ")


# Firms named without a legal form, after the words that introduce them in
# letters, invoices and minutes, and the same frames with ordinary nouns.
# They make documents of their own (see generate_corpus.py), so that the
# sample of the other documents stays as it is.
BARE_FIRM = """
Den Winterdienst übernimmt ab {D} {Cb}.
Ein Angebot der {Cb} über {M} liegt dem Schreiben bei.
Die Rechnung der {Cb} vom {D} ist beigefügt.
Wir haben {Cb} mit der Reparatur beauftragt.
Mit den Arbeiten wurde {Cb} aus {L} beauftragt.
Die Untersuchung erfolgte am {D} in der {Cb}.
Der Patient wurde zur weiteren Abklärung an die {Cb} überwiesen.
Die Übernachtung im {Cb} wurde mit {M} abgerechnet.
Inhaber der Firma {Cb} ist {Pf}.
{Pf}, Inhaberin von {Cb}, bestätigte den Auftrag.
Ein Mitarbeiter der {Cb} hat den Zählerstand abgelesen.
Die Kosten der {Cb} trägt die Versicherung.
Bei der Firma {Cb} wurde ein Ersatzteil bestellt.
Der Kostenvoranschlag von {Cb} beläuft sich auf {M}.
Das Essen fand im Anschluss in der {Cb} statt.
Die Schlussrechnung von {Cb} ist noch offen.
Die Reinigung der Treppenhäuser erledigt künftig {Cb}.
Als Subunternehmer war {Cb} tätig.
Die Anlage wird seit Jahren von {Cb} gewartet.
Der Paketdienst {Cw} hat die Sendung am {D} zugestellt.
Den Vertrag haben Sie über das Vergleichsportal {Cw} abgeschlossen.
Ihr bisheriger Stromanbieter {Cw} erhält die Kündigung von uns.
Bisheriger Lieferant: {Cw}
Versanddienstleister: {Cw}
Der Onlinehändler {Cw} hat den Widerruf bestätigt.
Die Autovermietung {Cw} stellte ein Ersatzfahrzeug.
Die Schlussrechnung erhalten Sie direkt von Ihrem bisherigen Anbieter {Cw}.
Das Fitnessstudio {Cw} bestätigte die Kündigung zum {D}.
Die Bestellung beim Versandhändler {Cw} wurde am {D} aufgegeben.
"""
BARE_FIRM_PLAIN = """
Den Winterdienst übernimmt ab sofort der Hausmeister.
Die Reinigung der Treppenhäuser erledigen die Mieter im Wechsel.
Ein Angebot der Werkstatt liegt dem Schreiben bei.
Wir haben den Handwerker mit der Reparatur beauftragt.
Die Untersuchung erfolgte in der Ambulanz des Krankenhauses.
Die Anlage wird seit Jahren vom Kundendienst des Herstellers gewartet.
Die Übernachtung im Doppelzimmer wurde pauschal abgerechnet.
Als Subunternehmer war ein Fachbetrieb für Trockenbau tätig.
Der Paketdienst hat die Sendung beim Nachbarn abgegeben.
Den Vertrag haben Sie über unser Kundenportal abgeschlossen.
Ihr bisheriger Stromanbieter erhält die Kündigung von uns.
Die Schlussrechnung erhalten Sie direkt vom Grundversorger.
Für die Dauer der Reparatur wurde ein Mietwagen angemietet.
Hiermit kündige ich meine Mitgliedschaft fristgerecht zum Vertragsende.
Die Buchung erfolgte über Onlinebanking.
Bisheriger Lieferant: Grundversorgung
Versanddienstleister: Standardversand
Die Bestellung wurde per Vorkasse bezahlt.
"""
BARE_FIRM_LINES = [l for l in BARE_FIRM.strip().splitlines() if l.strip()]
BARE_FIRM_PLAIN_LINES = [l for l in BARE_FIRM_PLAIN.strip().splitlines() if l.strip()]


def bare_firm_paragraph(gen, doc, ctx, count):
    """`count` sentences, each a firm without a legal form in a cue frame, a
    frame with an ordinary noun or a plain sentence."""
    for i in range(count):
        r = gen.r.random()
        if r < 0.4:
            doc.m(fill(gen, gen.pick(BARE_FIRM_LINES), ctx))
        elif r < 0.75:
            doc.t(gen.pick(BARE_FIRM_PLAIN_LINES))
        else:
            doc.t(gen.pick(PLAIN_LINES))
        doc.t("\n\n" if i == count - 1 else " ")
