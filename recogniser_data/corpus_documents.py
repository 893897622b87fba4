"""Document kinds of the generated corpus: each builder writes one whole
document (letterhead, parties, body, signature) into a Doc."""
from corpus_sentences import PLAIN_LINES, fill, prose


def ctx_of(gen, p=None, q=None, c=None, place=None):
    return {"p": p or gen.person(), "q": q or gen.person(), "c": c or gen.company(),
            "place": place or gen.place()}


def letterhead(gen, doc, c, a, contact=None):
    """Firm name (maybe over two lines), address block, contact lines."""
    if c.head_break and gen.chance(0.35):
        doc.e(f"{c.head_break[0]}\n{c.head_break[1]}", "ORG")
    else:
        doc.e(c.name.upper() if gen.chance(0.08) else c.name, "ORG")
    if gen.chance(0.2):
        doc.t("\n" + gen.department())
    style = gen.r.random()
    if style < 0.5:
        doc.t("\n")
        doc.m(gen.address_pieces(a, "break"))
        doc.t("\n")
    elif style < 0.8:
        doc.t(gen.pick([" · ", " | ", " – ", "\n"]))
        doc.m(gen.address_pieces(a, gen.pick(["dot", "comma"])))
        doc.t("\n")
    else:
        doc.t("\n")
        doc.m(gen.address_pieces(a, "comma"))
        doc.t("\n")
    if gen.chance(0.8):
        doc.t(f"{gen.pick(['Tel.', 'Telefon', 'Tel', 'Fon'])} {gen.phone()}")
        doc.t(gen.pick([" · ", " | ", "\n", ", "]))
        if gen.chance(0.5):
            doc.t(f"Fax {gen.phone()}\n")
        dom = gen.domain_for(c)
        doc.t(f"{gen.pick(['E-Mail:', 'E-Mail', 'Mail:'])} {gen.email(contact if contact and gen.chance(0.5) else None, dom)}")
        doc.t(gen.pick(["\n", f" · www.{dom}\n"]))
    doc.t("\n")


def recipient(gen, doc, who, a=None):
    """An address field: person or company, then the address over lines."""
    a = a or gen.address()
    if hasattr(who, "given"):
        doc.t(gen.pick(["Herrn\n", "Herrn ", "Frau\n", "Frau "]) if gen.chance(0.7) else "")
        if gen.chance(0.1):
            doc.t("Dr. ")
        doc.m(gen.name_pieces(who, "capsfull" if gen.chance(0.05) else "full"))
    else:
        doc.e(who.name, "ORG")
        if gen.chance(0.4):
            p = gen.person()
            doc.t("\nz. Hd. " + gen.title(p)).e(p.full, "PER")
    doc.t("\n")
    if gen.chance(0.08):
        doc.m(gen.postbox())
    else:
        doc.m(gen.address_pieces(a, "break"))
    doc.t("\n\n")


def date_line(gen, doc, place=None):
    if gen.chance(0.15):
        doc.t(gen.pick(["Rechnung Nr. ", "Unser Zeichen: ", "Az. ", "Kundennummer "]) + gen.ref() + " " * gen.r.randint(8, 40))
    if gen.chance(0.75):
        doc.e(place or gen.place(), "LOC")
        doc.t(gen.pick([", den ", ", ", ", am ", " , "]) + gen.date() + "\n\n")
    else:
        doc.t(gen.pick(["Datum: ", "", "Stand: "]) + gen.date() + "\n\n")


def salutation(gen, doc, p):
    if p is None:
        doc.t("Sehr geehrte Damen und Herren,\n\n")
        return
    doc.t(("Sehr geehrte Frau " if p.female else "Sehr geehrter Herr "))
    if gen.chance(0.15):
        doc.t("Dr. ")
    doc.e(p.last, "PER").t(",\n\n")


JOB_TITLES = ["Personalleiter", "Personalleiterin", "Geschäftsführer", "Geschäftsführerin", "Prokurist",
              "Head of Accounting", "Head of Engineering", "Leiterin Buchhaltung", "Teamleiter Schaden",
              "Filialleiter", "Kundenbetreuerin", "Sachbearbeiter Forderungsmanagement", "Rechtspflegerin",
              "Rechtspfleger", "Justizangestellte", "Vorsitzender Richter am Landgericht", "Notarin",
              "Steuerberater", "Fachanwältin für Familienrecht", "Privatkundenberater", "Compliance Officer",
              "Hausverwalterin", "Objektbetreuer", "Schadenregulierer", "Syndikusrechtsanwältin"]


def signature(gen, doc, p, role=None, company=None):
    if gen.chance(0.2):
        # Bare surname over the role, as courts and authorities sign.
        doc.t(gen.pick(["\n", "gez. ", "\n\n"])).e(p.last, "PER").t("\n" + (role or gen.pick(JOB_TITLES)) + "\n")
        return
    doc.t(gen.pick(["Mit freundlichen Grüßen\n\n", "Mit freundlichen Grüßen\n", "Freundliche Grüße\n\n",
                    "Hochachtungsvoll\n\n", "Best regards\n\n", "Mit besten Grüßen\n\n"]))
    if company is not None and gen.chance(0.4):
        doc.e(company.name, "ORG").t("\n\n")
    if gen.chance(0.2):
        doc.t(gen.pick(["gez. ", "i. A. ", "i. V. ", "ppa. "]))
    if gen.chance(0.15):
        doc.t(gen.pick(["Dr. ", "Prof. Dr. "]))
    doc.e(p.full, "PER")
    if role is None and gen.chance(0.4):
        role = gen.pick(JOB_TITLES)
    if role:
        doc.t(gen.pick(["\n", "\n", ", "]) + role)
    doc.t("\n")


def signature_row(gen, doc, people):
    """Signatures side by side on one line, as contracts and panels of
    judges sign: full names, initials or bare surnames apart by spaces."""
    style = gen.pick(["full", "initial", "last", "last"])
    for i, p in enumerate(people):
        if i:
            doc.t(" " * gen.r.randint(3, 30))
        doc.m(gen.name_pieces(p, style))
    doc.t("\n")


def heading(gen, doc):
    """A heading or column header of ordinary words, often in capitals."""
    r = gen.r.random()
    if r < 0.4:
        doc.t(" ".join(gen.noun() for _ in range(gen.r.randint(1, 3))).upper() + "\n\n")
    elif r < 0.7:
        doc.t((" " * gen.r.randint(2, 12)).join(gen.noun() for _ in range(gen.r.randint(2, 4))) + "\n")
    else:
        doc.t(f"§ {gen.r.randint(1, 20)} {gen.noun()}\n\n")


def return_line(gen, doc, c, a):
    """The sender line above a window-envelope address field."""
    doc.e(c.name, "ORG").t(" · ")
    if gen.chance(0.3):
        doc.t(gen.department() + " · ")
    if gen.chance(0.3):
        doc.e(a.city_line, "LOC")
    else:
        doc.m(gen.address_pieces(a, "dot"))
    doc.t("\n\n")


def party(gen, doc, p, role_word, with_birth=False):
    """A party of a lawsuit or contract with address and role line."""
    doc.t(gen.pick(["des Herrn ", "der Frau "] if False else ["", ""]))
    doc.t(gen.title(p, formal=gen.chance(0.6)))
    doc.m(gen.name_pieces(p, "full"))
    if with_birth:
        doc.t(f", geb. am {gen.birth_date()}")
    style = gen.r.random()
    if style < 0.5:
        doc.t(", ")
        doc.m(gen.address_pieces(gen.address(), "comma"))
    elif style < 0.75:
        doc.t(gen.pick([", wohnhaft ", ", wohnhaft in ", ", wh. "]))
        doc.m(gen.address_pieces(gen.address(), gen.pick(["comma", "reverse", "street"])))
    else:
        doc.t("\n")
        doc.m(gen.address_pieces(gen.address(), "break"))
    doc.t(f"\n{role_word}\n\n")


def company_party(gen, doc, c, role_word):
    doc.e(c.name, "ORG")
    doc.t(", vertreten durch " + gen.pick(["den Geschäftsführer ", "die Geschäftsführerin ", "den Vorstand ",
                                          "die persönlich haftende Gesellschafterin "]))
    p = gen.person()
    doc.e(p.full, "PER").t(", ")
    doc.m(gen.address_pieces(gen.address(), gen.pick(["comma", "comma", "break"])))
    doc.t(f"\n{role_word}\n\n")
    return p


def lawyer_line(gen, doc, firm):
    doc.t(gen.pick(["Prozessbevollmächtigte: ", "Prozessbevollmächtigter: ", "Verfahrensbevollmächtigte: "]))
    if gen.chance(0.5):
        doc.t(gen.pick(["Rechtsanwälte ", ""])).e(firm.name, "ORG").t(", ")
    else:
        p = gen.person()
        doc.t(gen.pick(["Rechtsanwalt ", "Rechtsanwältin ", "RA ", "RAin "]) + gen.title(p, False)).e(p.full, "PER").t(", ")
    doc.m(gen.address_pieces(gen.address(), "comma"))
    doc.t("\n\n")


# --- document kinds ---------------------------------------------------------

def klageschrift(gen, doc):
    firm = gen.company(0.75)
    la = gen.address()
    letterhead(gen, doc, firm, la)
    ct_place = gen.place()
    doc.t("An das\n").e(gen.court(ct_place), "ORG").t("\n")
    doc.m(gen.address_pieces(gen.address(), "break")).t("\n\n")
    date_line(gen, doc, la.place)
    doc.t(gen.pick(["Klage\n\n", "KLAGE\n\n", "Klageschrift\n\n"]) + "In dem Rechtsstreit\n\n" if gen.chance(0.5)
          else "Klage\n\n")
    p = gen.person()
    kl = "– Klägerin –" if p.female else "– Kläger –"
    doc.t(gen.pick(["der Frau " if p.female else "des Herrn ", ""]))
    party(gen, doc, p, kl, with_birth=gen.chance(0.2))
    doc.t("Prozessbevollmächtigte: ").e(firm.name, "ORG").t("\n\ngegen\n\n")
    ctx = ctx_of(gen, p=p)
    if gen.chance(0.6):
        gf = company_party(gen, doc, ctx["c"], "– Beklagte –")
        ctx["q"] = gf
    else:
        q = ctx["q"]
        party(gen, doc, q, "– Beklagte –" if q.female else "– Beklagter –")
    doc.t(f"wegen {gen.pick(['Forderung', 'Räumung', 'Schadensersatz', 'Kaufpreis', 'Werklohn', 'Mietzins'])}\n")
    doc.t(f"Streitwert: {gen.amount()} EUR\n\n")
    doc.t("Namens und in Vollmacht ").m(gen.genitive(p) if False else [("de" + ("r Klägerin" if p.female else "s Klägers"), None)])
    doc.t(" erheben wir Klage und werden beantragen:\n\n")
    doc.t(f"1. Die Beklagte wird verurteilt, an {'die Klägerin' if p.female else 'den Kläger'} {gen.amount()} EUR nebst Zinsen seit dem {gen.date()} zu zahlen.\n")
    doc.t("2. Die Beklagte trägt die Kosten des Rechtsstreits.\n\nBegründung:\n\n")
    prose(gen, doc, ctx, gen.r.randint(4, 10))
    lawyer = gen.person()
    doc.t(gen.pick(["\n", "\n\n"]))
    doc.e(lawyer.full, "PER").t("\n" + gen.pick(["Rechtsanwalt", "Rechtsanwältin", "Fachanwalt für Mietrecht"]) + "\n")


def urteil(gen, doc):
    place = gen.place()
    doc.e(gen.court(place), "ORG").t("\n\n")
    doc.t(f"Az.: {gen.case_number()}\n\n")
    if gen.chance(0.5):
        clerk = gen.person()
        doc.t(f"Verkündet am {gen.date()}\n").e(clerk.last, "PER").t(", JAng\nUrkundsbeamtin der Geschäftsstelle\n\n")
    doc.t(gen.pick(["IM NAMEN DES VOLKES\n\n", "Im Namen des Volkes\n\n"]))
    doc.t(gen.pick(["URTEIL\n\n", "Urteil\n\n", "Endurteil\n\n"]) + "In dem Rechtsstreit\n\n")
    p, q = gen.person(), gen.person()
    if gen.chance(0.3):
        doc.e(p.last.upper(), "PER").t(" ./. ").e(q.last.upper(), "PER").t("\n\n")
    doc.t("1) ")
    party(gen, doc, p, "– Kläger –" if not p.female else "– Klägerin –")
    firm = gen.company(0.75)
    lawyer_line(gen, doc, firm)
    doc.t("gegen\n\n")
    c = gen.company()
    if gen.chance(0.5):
        company_party(gen, doc, c, "– Beklagte –")
    else:
        party(gen, doc, q, "– Beklagte –" if q.female else "– Beklagter –")
    judge = gen.person()
    doc.t(f"wegen {gen.pick(['Forderung', 'Räumung', 'Schadensersatz'])}\n\nhat das ").e(gen.court(place), "ORG")
    doc.t(" durch " + ("die Richterin am Amtsgericht " if judge.female else "den Richter am Amtsgericht "))
    doc.t(gen.pick(["Dr. ", ""])).e(gen.pick([judge.full, judge.last]), "PER")
    doc.t(f" aufgrund der mündlichen Verhandlung vom {gen.date()} für Recht erkannt:\n\n")
    ctx = ctx_of(gen, p=p, q=q, c=c)
    prose(gen, doc, ctx, gen.r.randint(3, 5), plain_share=0.6)
    if gen.chance(0.3):
        heading(gen, doc)
    doc.t("Tatbestand\n\n")
    prose(gen, doc, ctx, gen.r.randint(4, 9))
    doc.t("Entscheidungsgründe\n\n")
    prose(gen, doc, ctx, gen.r.randint(3, 8))
    if gen.chance(0.25):
        doc.t("\n")
        signature_row(gen, doc, [judge, gen.person(), gen.person()])
        return
    doc.t("\n").e(judge.full if gen.chance(0.4) else judge.last, "PER")
    doc.t("\n" + gen.pick(["Richterin am Amtsgericht" if judge.female else "Richter am Amtsgericht",
                           "Vorsitzender Richter am Landgericht", "Rechtspflegerin", "Richterin", "Richter am Landgericht"]) + "\n")


def letter(gen, doc):
    """Law firm, bank, insurer or company letter to a person or firm."""
    sender = gen.company()
    sa = gen.address()
    clerk = gen.person()
    letterhead(gen, doc, sender, sa, clerk)
    if gen.chance(0.35):
        return_line(gen, doc, sender, sa)
    to = gen.person()
    if gen.chance(0.25):
        to_c = gen.company()
        recipient(gen, doc, to_c)
    else:
        recipient(gen, doc, to)
    if gen.chance(0.5):
        doc.t(f"Ihr Zeichen: {gen.ref()}\nUnser Zeichen: {gen.ref()}\n")
    if gen.chance(0.4):
        doc.t("Ihr Ansprechpartner: ").e(clerk.full, "PER").t(f"\nDurchwahl: {gen.phone()}\n")
    date_line(gen, doc, sa.place if gen.chance(0.6) else None)
    doc.t(gen.pick(["Betreff: ", "", "Unser Mandant: ", "Vertragsnummer "]))
    subj = gen.r.random()
    q = gen.person()
    if subj < 0.4:
        doc.t(gen.pick(["Ihr Mietverhältnis ", "Forderung ", "Schadenfall ", "Kündigung "]))
        doc.m(gen.address_pieces(gen.address(), gen.pick(["comma", "street"])))
        doc.t("\n\n")
    elif subj < 0.7:
        doc.e(q.full, "PER").t(" ./. ").e(to.full, "PER").t("\n\n")
    else:
        doc.t(f"{gen.pick(['Mahnung', 'Zahlungserinnerung', 'Darlehensvertrag Nr.', 'Versicherungsschein'])} {gen.ref()}\n\n")
    salutation(gen, doc, to if gen.chance(0.8) else None)
    ctx = ctx_of(gen, p=to if gen.chance(0.5) else q, q=clerk)
    prose(gen, doc, ctx, gen.r.randint(2, 5))
    if gen.chance(0.3):
        heading(gen, doc)
    prose(gen, doc, ctx, gen.r.randint(1, 4))
    signature(gen, doc, clerk, gen.pick(["Rechtsanwalt", "Rechtsanwältin", "Sachbearbeiterin", "Kundenberater",
                                         "Schadenregulierung", "Geschäftsführer", None]), sender)
    if gen.chance(0.4):
        footer(gen, doc, sender, sa)


def footer(gen, doc, c, a):
    doc.t("\n")
    doc.e(c.name, "ORG").t(gen.pick([" · ", " | ", ", "]))
    doc.m(gen.address_pieces(a, "comma")).t("\n")
    gf = gen.person()
    doc.t(gen.pick(["Geschäftsführer: ", "Geschäftsführung: ", "Vorstand: "])).e(gf.full, "PER")
    if gen.chance(0.4):
        g2 = gen.person()
        doc.t(", ").e(g2.full, "PER")
    doc.t(" · Registergericht: ").e(gen.court(gen.place()), "ORG")
    doc.t(f" {gen.register_number()}")
    doc.t(f" · USt-IdNr. DE{gen.r.randint(100000000, 999999999)}\n")
    doc.t(f"Bankverbindung: ").e(gen.company(0.9).name, "ORG").t(f" · IBAN {gen.iban()} · BIC {gen.bic()}\n")


def mietvertrag(gen, doc):
    doc.t(gen.pick(["Mietvertrag über Wohnraum\n\n", "MIETVERTRAG\n\n", "Wohnraummietvertrag\n\n"]))
    doc.t("Zwischen\n\n")
    landlord_company = gen.chance(0.4)
    c = gen.company()
    if landlord_company:
        company_party(gen, doc, c, "– Vermieterin –")
    else:
        party(gen, doc, gen.person(), "– Vermieter –")
    doc.t("und\n\n")
    p, q = gen.person(), gen.person(female=True)
    if gen.chance(0.4):
        q = gen.person(female=not p.female, surname=p.surname)
        doc.e(p.full, "PER").t(" und ").e(q.full, "PER").t(", ")
        doc.m(gen.address_pieces(gen.address(), "comma")).t("\n– Mieter –\n\n")
    else:
        party(gen, doc, p, "– Mieter –")
    a = gen.address()
    doc.t("wird folgender Mietvertrag geschlossen:\n\n")
    if gen.chance(0.4):
        heading(gen, doc)
    doc.t("§ 1 Mietsache\n\n")
    doc.t(f"Vermietet wird die Wohnung im {gen.r.randint(1, 5)}. Obergeschoss {gen.pick(['links', 'rechts', 'Mitte'])} des Hauses ")
    doc.m(gen.address_pieces(a, gen.pick(["comma", "comma", "prose"])))
    doc.t(f", bestehend aus {gen.pick(['zwei', 'drei', 'vier'])} Zimmern, Küche, Bad und Balkon.\n\n")
    doc.t(f"§ 2 Mietzeit\n\nDas Mietverhältnis beginnt am {gen.date()} und läuft auf unbestimmte Zeit.\n\n")
    doc.t(f"§ 3 Miete\n\nDie Miete beträgt monatlich {gen.amount()} EUR. Sie ist auf das Konto des Vermieters IBAN {gen.iban()} bei der ")
    doc.e(gen.company(0.9).name, "ORG").t(" zu überweisen.\n\n")
    ctx = ctx_of(gen, p=p, q=q, c=c, place=a.place)
    prose(gen, doc, ctx, gen.r.randint(2, 6), plain_share=0.6)
    date_line(gen, doc, a.place)
    if gen.chance(0.3):
        doc.t("\n")
        signature_row(gen, doc, [p, gen.person()])
        return
    doc.t("_____________________\t_____________________\n")
    if landlord_company:
        doc.e(c.name, "ORG")
    else:
        doc.t("Vermieter")
    doc.t("\t\t")
    doc.e(p.full, "PER").t("\n")


def rechnung(gen, doc):
    c = gen.company()
    a = gen.address()
    letterhead(gen, doc, c, a)
    cust = gen.person() if gen.chance(0.6) else gen.company()
    if gen.chance(0.4):
        return_line(gen, doc, c, a)
    recipient(gen, doc, cust)
    doc.t(f"{gen.pick(['Rechnung', 'RECHNUNG', 'Mahnung', '2. Mahnung', 'Zahlungserinnerung'])} Nr. {gen.ref()}\n")
    doc.t(f"Rechnungsdatum: {gen.date()}\nKundennummer: {gen.r.randint(10000, 999999)}\n")
    if gen.chance(0.5):
        doc.t("Leistungsort: ")
        doc.m(gen.address_pieces(gen.address(), gen.pick(["comma", "street"]))).t("\n")
    doc.t("\n")
    salutation(gen, doc, cust if hasattr(cust, "given") and gen.chance(0.6) else None)
    doc.t("für die erbrachten Leistungen berechnen wir Ihnen:\n\n")
    doc.t("Pos.  Bezeichnung                    Menge   Einzelpreis   Gesamt\n")
    items = ["Arbeitszeit Geselle", "Material", "Anfahrtspauschale", "Entsorgung", "Beratung", "Wartung Heizung",
             "Reparatur Dachrinne", "Fliesenarbeiten Bad", "Montage Küche", "Umzugskartons", "Transport",
             "Reinigung Treppenhaus", "Lizenzgebühr", "Hosting", "Prüfung Elektroanlage"]
    for i in range(gen.r.randint(2, 6)):
        item = gen.pick(items) if gen.chance(0.5) else gen.fee_name()
        doc.t(f"{i + 1:<5} {item:<30} {gen.r.randint(1, 12):>5}   {gen.amount():>11}   {gen.amount():>9}\n")
    doc.t(f"\nNettobetrag: {gen.amount()} EUR\nzzgl. 19 % USt.: {gen.amount()} EUR\nGesamtbetrag: {gen.amount()} EUR\n\n")
    doc.t(gen.pick(PLAIN_LINES) + "\n\n")
    doc.t("Bankverbindung: ").e(gen.company(0.9).name, "ORG").t(f", IBAN: {gen.iban()}, BIC: {gen.bic()}\n\n")
    clerk = gen.person()
    signature(gen, doc, clerk, None, c)
    if gen.chance(0.6):
        footer(gen, doc, c, a)


def kontoauszug(gen, doc):
    bank = gen.company(0.9)
    ba = gen.address()
    letterhead(gen, doc, bank, ba)
    owner = gen.person()
    doc.t(f"Kontoauszug Nr. {gen.r.randint(1, 12)}/{gen.r.randint(2020, 2025)}\n")
    doc.t(gen.pick(["Kontoinhaber: ", "Kontoinhaberin: ", "Inhaber: "]))
    doc.m(gen.name_pieces(owner, gen.pick(["full", "full", "register", "capsfull"]))).t("\n")
    doc.t(f"IBAN: {gen.iban()}\nBIC: {gen.bic()}\n\n")
    if gen.chance(0.3):
        heading(gen, doc)
    doc.t("Buchung  Valuta  Vorgang                                          Betrag EUR\n")
    y = gen.r.randint(2022, 2025)
    m = gen.r.randint(1, 12)
    for _ in range(gen.r.randint(5, 14)):
        d = f"{gen.r.randint(1, 28):02d}.{m:02d}."
        doc.t(f"{d}   {d}  ")
        kind = gen.r.random()
        if kind < 0.3:
            who = gen.person()
            doc.t(gen.pick(["Überweisung ", "Gutschrift ", "Dauerauftrag "]))
            doc.m(gen.name_pieces(who, gen.pick(["full", "full", "capsfull", "register"])))
            doc.t(f" {gen.pick(['Miete', 'Darlehen', 'Rückzahlung', 'Geschenk', 'Nebenkosten'])} {MONTH(gen)}")
        elif kind < 0.55:
            c = gen.company()
            doc.t(gen.pick(["Lastschrift ", "SEPA-Lastschrift ", "Gutschrift Gehalt ", "Überweisung "]))
            doc.e(c.name.upper() if gen.chance(0.2) else c.name, "ORG")
            doc.t(f" {gen.pick(['Rg.', 'Kd-Nr.', 'Vertrag', 'Mandat', 'Verwendungszweck:'])} {gen.ref()}")
            if gen.chance(0.3):
                doc.t(" / ").e(gen.surname(), "PER")
        elif kind < 0.8:
            doc.t(gen.pick(["Kartenzahlung ", "Girocard ", "Kartenzahlung "]))
            doc.e(gen.pick([gen.firm_word(), gen.surname()]) + gen.pick([" Markt", " Bäckerei", "", " Apotheke", " Tankstelle"]), "ORG")
            doc.t(" ").e(gen.place().upper() if gen.chance(0.2) else gen.place(), "LOC")
        else:
            doc.t(gen.pick(["Bargeldauszahlung Geldautomat ", "Kontoführungsentgelt", "Zinsen", "Abschluss"]))
            if gen.chance(0.4):
                doc.e(gen.place(), "LOC")
        sign = gen.pick(["-", "+", "-"])
        doc.t(f"   {sign}{gen.amount()}\n")
    doc.t(f"\nNeuer Kontostand per {gen.r.randint(1, 28):02d}.{m:02d}.{y}: {gen.amount()} EUR\n")


# Payment services that card terminals print before the merchant's name.
PAYMENT_PREFIXES = ["PAYPAL *", "SUMUP *", "ZETTLE *", "SQ *", "KLARNA*", "STRIPE*", "AMZN Mktp"]
CARD_TEXTS = ["Jahresentgelt Karte", "Auslandseinsatzentgelt 1,75 %", "Ihre Zahlung - vielen Dank",
              "Gutschrift Rückerstattung", "Bargeldauszahlung Entgelt", "Zinsen Teilzahlung"]


def card_merchant(gen):
    """A merchant as a card terminal prints it: often in capitals, cut to
    the terminal's width, with an owner ("INH."), a thank-you or a branch."""
    r = gen.r.random()
    if r < 0.35:
        name = gen.company().name if gen.chance(0.4) else (
            f"{gen.pick(['Hotel', 'Pension', 'Gasthof', 'Restaurant', 'Café', 'Landgasthof', 'Weinstube'])} "
            f"{gen.pick([gen.firm_word(), gen.brand_word(), gen.surname()])}")
    elif r < 0.55:
        name = f"{gen.pick([gen.firm_word(), gen.surname(), gen.brand_word()])} {gen.pick(['Markt', 'Bäckerei', 'Apotheke', 'Tankstelle', 'Getränke', 'Buchhandlung', 'Baumarkt', 'Optik', 'Mode', 'Parkhaus'])}"
    elif r < 0.7:
        name = gen.pick(gen.known_firms)
    elif r < 0.85:
        name = gen.brand_word()
    else:
        name = f"{gen.pick(['Trattoria', 'Ristorante', 'Pizzeria', 'Café', 'Bistro', 'Taverna', 'Imbiss', 'Kiosk', 'Boutique'])} {gen.pick([gen.firm_word(), gen.given(gen.chance(0.5)), gen.surname()])}"
    if gen.chance(0.1):
        name += f" INH. {gen.surname()}"
    if gen.chance(0.65):
        name = name.upper()
    if len(name) > 22 and gen.chance(0.3):
        name = name[:22].rstrip(" .-&")
    return name


def kartenabrechnung(gen, doc):
    """A credit card statement: merchants and their towns in columns."""
    bank = gen.company(0.9)
    letterhead(gen, doc, bank, gen.address())
    owner = gen.person()
    doc.t(gen.pick(["Kreditkartenabrechnung", "Ihre Kartenabrechnung", "Monatsabrechnung Firmenkarte"]))
    doc.t(f" vom {gen.date(words=False)}\nKarteninhaber: ").m(gen.name_pieces(owner, gen.pick(["full", "capsfull", "register"])))
    doc.t(f"\nKartennummer: **** **** **** {gen.r.randint(1000, 9999)}\n\n")
    doc.t("Kaufdatum Buchung  Verwendungszweck                           Betrag EUR\n")
    m = gen.r.randint(1, 12)
    for _ in range(gen.r.randint(5, 14)):
        d = f"{gen.r.randint(1, 28):02d}.{m:02d}."
        doc.t(f"{d}   {d}   ")
        if gen.chance(0.12):
            doc.t(gen.pick(CARD_TEXTS))
        else:
            if gen.chance(0.15):
                prefix = gen.pick(PAYMENT_PREFIXES)
                doc.e(prefix.rstrip(" *"), "ORG").t(prefix[len(prefix.rstrip(" *")):])
            doc.e(card_merchant(gen), "ORG")
            if gen.chance(0.85):
                place = gen.place()
                doc.t(gen.pick(["  ", "   ", " "])).e(place.upper() if gen.chance(0.6) else place, "LOC")
                if gen.chance(0.3):
                    doc.t(f"  {gen.pick(['DE', 'DE', 'AT', 'IT', 'FR', 'NL', 'PL', 'ES'])}")
        doc.t(f"      {gen.amount()}{gen.pick(['-', '-', '+'])}\n")
    doc.t(f"\nNeuer Saldo: {gen.amount()} EUR\n")


def depot(gen, doc):
    """A depot statement: securities are products, not entities."""
    bank = gen.company(0.9)
    letterhead(gen, doc, bank, gen.address())
    owner = gen.person()
    doc.t("Depotauszug per " + gen.date(words=False) + "\nDepotinhaber: ").m(gen.name_pieces(owner, gen.pick(["full", "register"])))
    doc.t(f"\nDepot-Nr. {gen.r.randint(1000000, 99999999)}\n\n")
    doc.t("Stück/Nominal  Wertpapier                              ISIN            Kurs        Kurswert EUR\n")
    for _ in range(gen.r.randint(3, 8)):
        name = gen.pick([f"{gen.firm_word()} {gen.pick(['Infrastruktur', 'Dividende', 'Global', 'Europa', 'Nachhaltigkeit', 'Rente'])} Fonds {gen.pick(['A', 'R', 'I', 'T'])}",
                         f"{gen.pick(['Hanse', 'Rhein', 'Nord', 'Alpen', 'Europa'])} {gen.pick(['Technologie', 'Pharma', 'Energie', 'Immobilien'])} Aktien",
                         f"{gen.r.randint(1, 5)},{gen.r.randint(0, 99):02d} % {gen.pick(['Landesbank', 'Bundes', 'Pfandbrief', 'Unternehmens'])}-Anleihe {gen.r.randint(2019, 2024)}/{gen.r.randint(2025, 2035)}",
                         f"{gen.firm_word()} {gen.pick(['AG', 'SE'])} Inhaber-Aktien"])
        doc.t(f"{gen.r.randint(1, 5000):>12}   {name:<40} DE000{gen.r.randint(100000, 999999)}{gen.r.randint(0, 9)}   {gen.amount():>10}   {gen.amount():>12}\n")
    doc.t("\n")
    prose(gen, doc, ctx_of(gen, p=owner, c=bank), gen.r.randint(1, 3), plain_share=0.7)


def MONTH(gen):
    from corpus_parts import MONTHS
    return gen.pick(MONTHS)


def steuerbescheid(gen, doc):
    place = gen.place()
    doc.e(gen.authority(place) if gen.chance(0.3) else f"Finanzamt {place}", "ORG").t("\n")
    doc.m(gen.address_pieces(gen.address(), "break")).t("\n\n")
    p = gen.person()
    q = gen.person(female=not p.female, surname=p.surname)
    doc.t("Herrn und Frau\n" if gen.chance(0.4) else "")
    if gen.chance(0.4):
        doc.e(p.full, "PER").t(" und ").e(q.full, "PER")
    else:
        doc.e(p.full, "PER")
    doc.t("\n").m(gen.address_pieces(gen.address(), "break")).t("\n\n")
    doc.t(f"Steuernummer: {gen.tax_number()}\n")
    if gen.chance(0.4):
        heading(gen, doc)
    date_line(gen, doc, place if gen.chance(0.3) else None)
    doc.t(gen.pick(["Bescheid für 2023 über Einkommensteuer", "Bescheid über Umsatzsteuer für 2022",
                    "Einkommensteuerbescheid für 2024", "Anforderung von Unterlagen"]) + "\n\n")
    salutation(gen, doc, p if gen.chance(0.7) else None)
    ctx = ctx_of(gen, p=p, q=q)
    prose(gen, doc, ctx, gen.r.randint(2, 6), plain_share=0.55)
    clerk = gen.person()
    doc.t(gen.pick(["Im Auftrag\n", "Mit freundlichen Grüßen\nIm Auftrag\n"])).e(clerk.full, "PER").t("\n")
    if gen.chance(0.5):
        doc.t(f"Sachbearbeitung: ").e(gen.pick([clerk.last, clerk.full]), "PER").t(f", Zimmer {gen.r.randint(1, 400)}, Tel. {gen.phone()}\n")


def email(gen, doc):
    p, q = gen.person(), gen.person()
    c = gen.company()
    dom = gen.domain_for(c)
    doc.t("Von: ").e(p.full, "PER").t(f" <{gen.email(p, dom)}>\n")
    doc.t("An: ").e(q.full, "PER").t(f" <{gen.email(q)}>\n")
    if gen.chance(0.3):
        r = gen.person()
        doc.t("Cc: ").e(r.full, "PER").t(f" <{gen.email(r, dom)}>\n")
    doc.t(f"Gesendet: {gen.pick(['Montag', 'Dienstag', 'Mittwoch', 'Donnerstag', 'Freitag'])}, {gen.date()} {gen.r.randint(7, 19)}:{gen.r.randint(0, 59):02d}\n")
    doc.t(f"Betreff: {gen.pick(['AW: ', 'WG: ', 'Re: ', ''])}{gen.pick(['Unterlagen', 'Termin', 'Rechnung', 'Vertrag', 'Ihre Anfrage', 'Mietsache'])}")
    if gen.chance(0.4):
        doc.t(" ").m(gen.address_pieces(gen.address(), "street"))
    doc.t("\n\n")
    doc.t(gen.pick(["Hallo ", "Liebe ", "Lieber ", "Guten Tag ", "Hi "]))
    if gen.chance(0.5):
        doc.e(q.given, "PER")
    else:
        doc.t(gen.title(q)).e(q.last, "PER")
    doc.t(",\n\n")
    ctx = ctx_of(gen, p=q, q=gen.person(), c=c)
    prose(gen, doc, ctx, gen.r.randint(2, 6), plain_share=0.4)
    doc.t(gen.pick(["Viele Grüße\n", "Beste Grüße\n", "LG\n", "Grüße aus "]))
    if doc.parts[-1] == "Grüße aus ":
        doc.e(gen.place(), "LOC").t("\n")
    doc.e(p.given, "PER").t("\n\n--\n").e(p.full, "PER").t("\n")
    doc.e(c.name, "ORG").t("\n")
    doc.m(gen.address_pieces(gen.address(), gen.pick(["break", "comma", "dot"]))).t(f"\nTel. {gen.phone()}\n")
    if gen.chance(0.4):
        r = gen.person()
        doc.t("\n-----Ursprüngliche Nachricht-----\nVon: ").e(q.full, "PER").t(f" <{gen.email(q)}>\n")
        doc.t(f"Gesendet: {gen.pick(['Mo.', 'Di.', 'Mi.', 'Do.', 'Fr.'])}, {gen.date()}\nAn: ").e(r.full, "PER")
        doc.t(f"\nBetreff: {gen.noun()}\n\n")
        prose(gen, doc, ctx_of(gen, p=r), gen.r.randint(1, 3), plain_share=0.5)


# What attendees of a meeting do, as minutes note it after their names:
# a job and its field, words of the dictionary that name no firm.
ATTENDEE_JOBS = ["Fachplanerin", "Fachplaner", "Bauleiter", "Bauleiterin", "Sachbearbeiterin", "Leiter",
                 "Leiterin", "Referent", "Referentin", "Gutachter", "Projektleiter", "Projektleiterin"]
ATTENDEE_FIELDS = ["Haustechnik", "Elektro", "Rohbau", "Tiefbau", "Statik", "Vertrieb", "Einkauf",
                   "Schaden", "Finanzen", "Personal", "Brandschutz", "Außenanlagen", "Controlling"]


def attendee_role(gen, doc):
    """` (Fachplanerin Haustechnik)` or ` (Bauleiter, Firma)` after an attendee."""
    doc.t(" (" + gen.pick(ATTENDEE_JOBS) + " " + gen.pick(ATTENDEE_FIELDS))
    if gen.chance(0.4):
        doc.t(", ").e(gen.company().name if gen.chance(0.6) else gen.bare_firm(), "ORG")
    doc.t(")")


def protokoll(gen, doc):
    c = gen.company()
    place = gen.place()
    doc.t("Protokoll der " + gen.pick(["ordentlichen ", "außerordentlichen ", ""]) + "Gesellschafterversammlung der\n")
    doc.e(c.name, "ORG").t("\nmit Sitz in ").e(place, "LOC").t("\n\n")
    doc.t(f"am {gen.date()}, {gen.r.randint(9, 17)}:00 Uhr, in den Geschäftsräumen ")
    doc.m(gen.address_pieces(gen.address(), gen.pick(["comma", "prose"]))).t("\n\nAnwesend:\n")
    people = [gen.person() for _ in range(gen.r.randint(2, 5))]
    for i, p in enumerate(people):
        doc.t(f"{i + 1}. ").t(gen.title(p, formal=gen.chance(0.5)))
        doc.m(gen.name_pieces(p, gen.pick(["full", "full", "register"])))
        doc.t(f", Geschäftsanteil Nr. {i + 1}" if gen.chance(0.5) else "")
        if gen.chance(0.4):
            doc.t(", ").e(gen.place(), "LOC")
        elif gen.chance(0.4):
            attendee_role(gen, doc)
        doc.t("\n")
    doc.t("\n")
    ctx = ctx_of(gen, p=people[0], q=people[1], c=c, place=place)
    for top in range(gen.r.randint(2, 4)):
        doc.t(f"TOP {top + 1}: {gen.pick(['Feststellung des Jahresabschlusses', 'Entlastung der Geschäftsführung', 'Bestellung eines Geschäftsführers', 'Verschiedenes', 'Gewinnverwendung'])}\n\n")
        prose(gen, doc, ctx, gen.r.randint(1, 3), plain_share=0.4)
    doc.e(place, "LOC").t(f", den {gen.date()}\n\n")
    for p in people[:2]:
        doc.e(p.full, "PER").t(gen.pick(["\n", " (Versammlungsleiter)\n", " (Protokollführerin)\n"]))


def testament(gen, doc):
    p = gen.person()
    doc.t(gen.pick(["Mein Testament\n\n", "Testament\n\n", "Letztwillige Verfügung\n\n"]))
    doc.t("Ich, ").e(p.full, "PER")
    if gen.chance(0.4):
        doc.t(", geb. ").e(gen.surname(p.female), "PER")
    doc.t(f", geboren am {gen.birth_date()} in ").e(gen.birth_place(), "LOC")
    doc.t(", wohnhaft ").m(gen.address_pieces(gen.address(), gen.pick(["comma", "reverse"])))
    doc.t(", setze hiermit ")
    kids = [gen.person(surname=p.surname) for _ in range(gen.r.randint(1, 3))]
    for i, k in enumerate(kids):
        if i:
            doc.t(" und " if i == len(kids) - 1 else ", ")
        doc.t(gen.pick(["meine Tochter ", "meinen Sohn ", "meine Nichte ", ""]))
        doc.e(k.full, "PER")
        if gen.chance(0.3):
            doc.t(", wohnhaft in ").e(gen.place(), "LOC")
    doc.t(" zu meinen Erben ein.\n\n")
    if gen.chance(0.6):
        ex = gen.person()
        doc.t("Zum Testamentsvollstrecker bestimme ich ").t(gen.title(ex)).e(ex.full, "PER").t(", ")
        doc.m(gen.address_pieces(gen.address(), "comma")).t(".\n\n")
    ctx = ctx_of(gen, p=kids[0], q=p)
    prose(gen, doc, ctx, gen.r.randint(1, 4), plain_share=0.5)
    doc.e(gen.place(), "LOC").t(f", den {gen.date()}\n\n").e(p.full, "PER").t("\n")


def handelsregister(gen, doc):
    ct_place = gen.place()
    doc.t("Handelsregister B des ").e(gen.court(ct_place).replace("Landgericht", "Amtsgericht"), "ORG")
    doc.t(f"\nAbteilung B – Nummer der Firma: {gen.register_number()}\n\n")
    c = gen.company()
    place = gen.place()
    doc.t("1. Anzahl der bisherigen Eintragungen: " + str(gen.r.randint(1, 9)) + "\n")
    doc.t("2. a) Firma:\n").e(c.name, "ORG").t("\nb) Sitz, Niederlassung, Geschäftsanschrift:\n").e(place, "LOC").t("\n")
    doc.m(gen.address_pieces(gen.address(), "comma")).t("\n")
    doc.t("c) Gegenstand des Unternehmens:\nDer Handel mit Waren aller Art sowie die Erbringung von Dienstleistungen.\n")
    doc.t(f"3. Grund- oder Stammkapital: {gen.amount()} EUR\n4. a) Allgemeine Vertretungsregelung:\n")
    doc.t("Ist nur ein Geschäftsführer bestellt, so vertritt er die Gesellschaft allein.\nb) Vorstand, Leitungsorgan, geschäftsführende Direktoren, persönlich haftende Gesellschafter:\n")
    for _ in range(gen.r.randint(1, 3)):
        p = gen.person()
        doc.t("Geschäftsführer: ")
        if gen.chance(0.2):
            doc.e(p.last, "PER").t(", Dr. ").e(p.given, "PER")
        else:
            doc.e(f"{p.last}, {p.given}", "PER")
        doc.t(", ").e(gen.place(), "LOC").t(f", *{gen.birth_date()}\n")
    if gen.chance(0.6):
        p = gen.person()
        doc.t("5. Prokura:\nEinzelprokura: ").e(f"{p.last}, {p.given}", "PER").t(", ").e(gen.place(), "LOC").t(f", *{gen.birth_date()}\n")
    doc.t(f"6. a) Rechtsform, Beginn, Satzung:\nGesellschaft mit beschränkter Haftung\nGesellschaftsvertrag vom {gen.date()}\n")
    doc.t(f"Tag der letzten Eintragung: {gen.date()}\n")


def arbeitsvertrag(gen, doc):
    c = gen.company()
    p = gen.person()
    boss = gen.person()
    if gen.chance(0.5):
        doc.t("Arbeitsvertrag\n\nZwischen der\n").e(c.name, "ORG").t(", ")
        doc.m(gen.address_pieces(gen.address(), "comma"))
        doc.t(",\nvertreten durch ").t(gen.title(boss, False)).e(boss.full, "PER").t("\n– nachfolgend Arbeitgeber genannt –\n\nund\n\n")
        doc.t(gen.title(p)).e(p.full, "PER").t(f", geboren am {gen.birth_date()}, wohnhaft ")
        doc.m(gen.address_pieces(gen.address(), "comma")).t("\n– nachfolgend Arbeitnehmer genannt –\n\n")
        doc.t(f"§ 1 Beginn des Arbeitsverhältnisses\n\nDas Arbeitsverhältnis beginnt am {gen.date()}. Arbeitsort ist ").e(gen.place(), "LOC").t(".\n\n")
        ctx = ctx_of(gen, p=p, q=boss, c=c)
        prose(gen, doc, ctx, gen.r.randint(3, 7), plain_share=0.6)
        date_line(gen, doc)
        doc.e(boss.full, "PER").t("\t\t").e(p.full, "PER").t("\n")
    else:
        letterhead(gen, doc, c, gen.address())
        doc.t("Arbeitszeugnis\n\n").t(gen.title(p)).e(p.full, "PER").t(f", geboren am {gen.birth_date()} in ").e(gen.birth_place(), "LOC")
        doc.t(f", war vom {gen.date()} bis zum {gen.date()} in unserem Unternehmen als {gen.pick(['Buchhalter', 'Sachbearbeiterin', 'Projektleiter', 'Lagerist', 'Koch', 'Assistentin der Geschäftsführung'])} tätig.\n\n")
        ctx = ctx_of(gen, p=p, q=boss, c=c)
        for _ in range(gen.r.randint(2, 5)):
            doc.t(gen.pick(["Herr ", "Frau "]) if gen.chance(0.5) else "").e(p.last, "PER")
            doc.t(gen.pick([" erledigte alle Aufgaben stets zu unserer vollsten Zufriedenheit. ",
                            " verfügt über umfassende Fachkenntnisse. ", " war bei Kollegen und Kunden sehr geschätzt. ",
                            " verlässt uns auf eigenen Wunsch. "]))
        doc.t("\n\n")
        prose(gen, doc, ctx, 2, plain_share=0.8)
        date_line(gen, doc)
        doc.e(boss.full, "PER").t("\nGeschäftsführer\n")


def kaufvertrag(gen, doc):
    place = gen.place()
    notary = gen.person()
    doc.t(f"UR-Nr. {gen.r.randint(100, 3000)}/{gen.r.randint(2020, 2025)}\n\n")
    doc.t(gen.pick(["Grundstückskaufvertrag\n\n", "Kaufvertrag\n\n"]))
    doc.t("Verhandelt zu ").e(place, "LOC").t(f" am {gen.date(words=True)}.\n\n")
    doc.t("Vor mir, " + ("der unterzeichnenden Notarin " if notary.female else "dem unterzeichnenden Notar "))
    doc.t(gen.pick(["Dr. ", ""])).e(notary.full, "PER").t(" mit dem Amtssitz in ").e(place, "LOC").t(", erschienen:\n\n")
    sellers = [gen.person()]
    buyers = [gen.person(), gen.person()] if gen.chance(0.5) else [gen.person()]
    n = 1
    for p in sellers + buyers:
        doc.t(f"{n}. ").t(gen.title(p, formal=gen.chance(0.6))).e(p.full, "PER")
        doc.t(f", geboren am {gen.birth_date()}, wohnhaft ").m(gen.address_pieces(gen.address(), "comma"))
        doc.t(",\n" + gen.pick(["ausgewiesen durch Personalausweis,", "dem Notar persönlich bekannt,"]) + "\n")
        n += 1
    doc.t("\n– Verkäufer und Käufer –\n\n§ 1 Grundbesitz\n\nIm Grundbuch des ").e(gen.court(place), "ORG")
    doc.t(f" von ").e(gen.place(), "LOC").t(f", Blatt {gen.r.randint(100, 9999)}, ist folgender Grundbesitz eingetragen: Flurstück {gen.r.randint(1, 900)}/{gen.r.randint(1, 20)}, Gebäude- und Freifläche, ")
    doc.m(gen.address_pieces(gen.address(), gen.pick(["comma", "street"]))).t(".\n\n")
    ctx = ctx_of(gen, p=sellers[0], q=buyers[0], place=place)
    prose(gen, doc, ctx, gen.r.randint(3, 7), plain_share=0.6)
    if gen.chance(0.4):
        signature_row(gen, doc, sellers + buyers)
    else:
        for p in sellers + buyers:
            doc.e(p.full, "PER").t("\n")
    doc.e(notary.full, "PER").t(", " + ("Notarin" if notary.female else "Notar") + "\n")


def vollmacht(gen, doc):
    p = gen.person()
    doc.t("VOLLMACHT\n\n" if gen.chance(0.5) else "Vollmacht\n\n")
    doc.t("Hiermit bevollmächtige ich, ").e(p.full, "PER").t(", ")
    doc.m(gen.address_pieces(gen.address(), "comma")).t(",\n\n")
    if gen.chance(0.5):
        c = gen.company(0.75)
        doc.t("die ").e(c.name, "ORG")
    else:
        q = gen.person()
        doc.t(gen.pick(["Frau Rechtsanwältin ", "Herrn Rechtsanwalt ", "meinen Sohn ", "meine Tochter ", ""])).e(q.full, "PER")
    doc.t(",\n\nmich in der Angelegenheit ")
    r = gen.person()
    doc.e(r.last, "PER").t(" ./. ").e(p.last, "PER")
    doc.t(" außergerichtlich und gerichtlich zu vertreten.\n\n")
    prose(gen, doc, ctx_of(gen, p=p, q=r), gen.r.randint(1, 3), plain_share=0.7)
    date_line(gen, doc)
    doc.t("_________________________\n(").e(p.full, "PER").t(")\n")


def insolvenz(gen, doc):
    ct_place = gen.place()
    doc.t("An das\n").e(f"Amtsgericht {ct_place}", "ORG").t("\n– Insolvenzgericht –\n\n")
    p = gen.person()
    doc.t("Antrag auf Eröffnung des Insolvenzverfahrens über das Vermögen\n")
    if gen.chance(0.5):
        c = gen.company()
        doc.t("der ").e(c.name, "ORG").t(", ").m(gen.address_pieces(gen.address(), "comma"))
    else:
        doc.t(gen.pick(["des Herrn ", "der Frau "])).e(p.full, "PER").t(", ").m(gen.address_pieces(gen.address(), "comma"))
    doc.t("\n\nGläubigerverzeichnis:\n\nNr.  Gläubiger                                   Forderung EUR\n")
    for i in range(gen.r.randint(3, 8)):
        doc.t(f"{i + 1:<4} ")
        if gen.chance(0.6):
            doc.e(gen.company().name, "ORG")
        else:
            doc.m(gen.name_pieces(gen.person(), gen.pick(["full", "register"])))
        doc.t(", ").e(gen.place(), "LOC").t(f"   {gen.amount()}\n")
    doc.t("\n")
    prose(gen, doc, ctx_of(gen, p=p), gen.r.randint(2, 4), plain_share=0.6)
    date_line(gen, doc)
    doc.e(p.full, "PER").t("\n")


def beschluss(gen, doc):
    place = gen.place()
    doc.e(gen.court(place), "ORG").t(f"\n\nAz.: {gen.case_number()}\n\nBeschluss\n\nIn der ")
    doc.t(gen.pick(["Nachlasssache ", "Familiensache ", "Zwangsvollstreckungssache ", "Betreuungssache "]))
    p, q = gen.person(), gen.person()
    doc.e(p.full, "PER").t(f", geboren am {gen.birth_date()}, zuletzt wohnhaft in ").e(gen.place(), "LOC").t("\n\n")
    doc.t("Beteiligte:\n1. ").e(q.full, "PER").t(", ").m(gen.address_pieces(gen.address(), "comma")).t("\n")
    if gen.chance(0.5):
        r = gen.person()
        doc.t("2. ").e(r.full, "PER").t(", ").m(gen.address_pieces(gen.address(), "comma")).t("\n")
    doc.t("\n")
    ctx = ctx_of(gen, p=p, q=q, place=place)
    prose(gen, doc, ctx, gen.r.randint(3, 7))
    judge = gen.person()
    if gen.chance(0.3):
        doc.e(place, "LOC").t(f", {gen.date()}\n\n")
        signature_row(gen, doc, [judge, gen.person(), gen.person()][: gen.r.randint(2, 3)])
        return
    doc.e(place, "LOC").t(f", {gen.date()}\n").e(gen.court(place), "ORG").t("\n")
    doc.e(judge.full if gen.chance(0.6) else judge.last, "PER").t("\n" + ("Richterin" if judge.female else "Richter") + "\n")


def kreditvertrag(gen, doc):
    bank = gen.company(0.9)
    a = gen.address()
    letterhead(gen, doc, bank, a)
    p = gen.person()
    doc.t(f"Darlehensvertrag Nr. {gen.ref()}\n\nDarlehensnehmer: ")
    doc.m(gen.name_pieces(p, gen.pick(["full", "register"]))).t(", ")
    doc.m(gen.address_pieces(gen.address(), "comma")).t("\n")
    if gen.chance(0.5):
        q = gen.person(surname=p.surname if gen.chance(0.5) else None)
        doc.t("Mitdarlehensnehmerin: ").e(q.full, "PER").t(", ebenda\n")
    else:
        q = gen.person()
    doc.t("Darlehensgeber: ").e(bank.short or bank.name, "ORG").t("\n\n")
    doc.t(f"Nettodarlehensbetrag: {gen.amount()} EUR\nSollzinssatz: {gen.r.randint(1, 9)},{gen.r.randint(0, 99):02d} % p. a.\n")
    doc.t(f"Auszahlung auf das Konto IBAN {gen.iban()}\n\n")
    prose(gen, doc, ctx_of(gen, p=p, q=q, c=bank), gen.r.randint(3, 6), plain_share=0.6)
    date_line(gen, doc, a.place)
    doc.e(p.full, "PER").t("\t\t").e(bank.name, "ORG").t("\n")


def mahnbescheid(gen, doc):
    doc.t("Mahnbescheid\n\n").e(f"Amtsgericht {gen.place()}", "ORG").t(" – Zentrales Mahngericht –\n")
    doc.t(f"Geschäftsnummer: {gen.r.randint(10, 29)}-{gen.r.randint(1000000, 9999999)}-0-{gen.r.randint(0, 9)}\n\n")
    doc.t("Antragsteller:\n")
    c = gen.company()
    doc.e(c.name, "ORG").t(", ").m(gen.address_pieces(gen.address(), "comma")).t("\n")
    doc.t("Prozessbevollmächtigter: ").e(gen.company(0.75).name, "ORG").t("\n\nAntragsgegner:\n")
    p = gen.person()
    doc.t(gen.title(p)).e(p.full, "PER").t(", ").m(gen.address_pieces(gen.address(), "comma")).t("\n\n")
    doc.t(f"Hauptforderung: {gen.amount()} EUR aus {gen.pick(['Warenlieferung', 'Dienstleistungsvertrag', 'Mietvertrag', 'Darlehen'])} vom {gen.date()}\n\n")
    prose(gen, doc, ctx_of(gen, p=p, c=c), gen.r.randint(1, 3), plain_share=0.7)


def roster(gen, doc):
    """A plain-text list of people and companies (registers, creditor lists,
    attendance lists): names in register style, capitals and columns."""
    doc.t(gen.pick(["Teilnehmerliste\n\n", "Mieterliste\n\n", "Aufstellung der Forderungen\n\n", "Verteiler:\n"]))
    # A table's first column labels the row (a flat, a shop, a creditor's
    # number) before a wide gap; lists number their rows.
    cells = gen.chance(0.35)
    for i in range(gen.r.randint(3, 10)):
        if cells:
            doc.t(gen.pick([f"Whg. {i + 1}", f"Einheit {i + 1}", "Laden", "Büro", f"Gläubiger {i + 1}",
                            f"Pos. {i + 1}", "Praxis", f"{i + 1}"]).ljust(gen.r.randint(6, 12)))
        else:
            doc.t(gen.pick([f"{i + 1}. ", "- ", "", f"{i + 1}) "]))
        if gen.chance(0.25):
            # Firms stand in the same lists, with and without a legal form.
            doc.e(gen.company().name if gen.chance(0.5) else gen.bare_firm(), "ORG")
            doc.t(" " * gen.r.randint(2, 20) + f"{gen.amount()} EUR\n")
            continue
        p = gen.person()
        doc.m(gen.name_pieces(p, gen.pick(["register", "full", "capsfull", "initial", "full", "register_initial"])))
        style = gen.r.random()
        if style < 0.4:
            doc.t(", ").m(gen.address_pieces(gen.address(), "comma"))
        elif style < 0.6:
            doc.t("  ").e(gen.place(), "LOC")
        elif style < 0.8:
            doc.t(f"  Whg. {gen.r.randint(1, 30)}  {gen.amount()} EUR")
        doc.t("\n")


def formular(gen, doc):
    """A form with labelled fields: surname and given name in separate or
    joint fields, address fields, places of birth."""
    doc.t(gen.pick(["Selbstauskunft\n\n", "Schadenanzeige\n\n", "Antrag auf Kontoeröffnung\n\n",
                    "Personalbogen\n\n", "Angaben zum Käufer\n\n", "Verkäufer:\n", "Käuferin:\n"]))
    for _ in range(gen.r.randint(1, 2)):
        p = gen.person()
        if gen.chance(0.5):
            doc.t("Name, Vorname: ").m(gen.name_pieces(p, "register")).t("\n")
        else:
            doc.t(gen.pick(["Name: ", "Nachname: ", "Familienname: "])).e(p.last, "PER")
            doc.t(gen.pick(["\n", "   "]) + "Vorname: ").e(p.given, "PER").t("\n")
        if gen.chance(0.5):
            doc.t(f"Geburtsdatum: {gen.birth_date()}" + gen.pick(["\n", "   "]) + "Geburtsort: ").e(gen.birth_place(), "LOC").t("\n")
        a = gen.address()
        if gen.chance(0.5):
            doc.t("Straße, Hausnummer: ").e(a.street_line, "LOC").t("\nPLZ, Ort: ").e(a.city_line, "LOC").t("\n")
        else:
            doc.t("Anschrift: ").m(gen.address_pieces(a, gen.pick(["comma", "comma", "foreign", "district"]))).t("\n")
        doc.t(f"Telefon: {gen.phone()}\nE-Mail: {gen.email(p)}\n")
        if gen.chance(0.5):
            doc.t(gen.pick(["Arbeitgeber: ", "Beruf: "]))
            if doc.parts[-1] == "Arbeitgeber: ":
                doc.e(gen.company().name, "ORG")
            else:
                doc.t(gen.pick(["Koch", "Bäcker", "Richter", "Fischer", "Bauer", "Schneider", "Kaufmann", "Lehrerin"]))
            doc.t("\n")
        doc.t("\n")
    prose(gen, doc, ctx_of(gen), gen.r.randint(1, 3), plain_share=0.6)
    date_line(gen, doc)


DOCUMENT_KINDS = [
    ("Klageschrift", 10, klageschrift),
    ("Urteil", 8, urteil),
    ("Beschluss", 5, beschluss),
    ("Schreiben", 18, letter),
    ("Mietvertrag", 6, mietvertrag),
    ("Rechnung", 8, rechnung),
    ("Kontoauszug", 6, kontoauszug),
    ("Steuerbescheid", 5, steuerbescheid),
    ("E-Mail", 7, email),
    ("Gesellschafterprotokoll", 4, protokoll),
    ("Testament", 4, testament),
    ("Handelsregisterauszug", 4, handelsregister),
    ("Arbeitsvertrag", 5, arbeitsvertrag),
    ("Kaufvertrag", 4, kaufvertrag),
    ("Vollmacht", 3, vollmacht),
    ("Insolvenzantrag", 3, insolvenz),
    ("Kreditvertrag", 3, kreditvertrag),
    ("Mahnbescheid", 2, mahnbescheid),
    ("Liste", 3, roster),
    ("Formular", 3, formular),
    ("Depotauszug", 2, depot),
    ("Kartenabrechnung", 2, kartenabrechnung),
]
