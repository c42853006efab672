-- The CHECK lists of the rows every order, payment and kiosk confirmation writes, as chains of
-- equalities: the engine builds a temporary b-tree for an IN list of more than two values at
-- every statement that checks it (about 36,000 instructions each, a fifth of an order), and
-- compares an OR chain in place. Each constraint is named after its former text, which is what
-- a refused value's message shows. A CHECK does not touch the stored rows, so the tables' texts
-- are rewritten in place instead of rebuilding the tables; a text of another form is left as it
-- is, and its list only stays slower. RESET makes this connection read the new texts; the
-- migrations' connection is the only one open while they run.
PRAGMA writable_schema = ON;
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (source IN (''client_qr'', ''serveur'', ''caisse'', ''gerant'', ''interne''))',
    'CONSTRAINT "source IN (''client_qr'', ''serveur'', ''caisse'', ''gerant'', ''interne'')" CHECK (source = ''client_qr'' OR source = ''serveur'' OR source = ''caisse'' OR source = ''gerant'' OR source = ''interne'')')
  WHERE type = 'table' AND name = 'orders';
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (status IN (''draft'', ''sent'', ''kitchen_accepted'', ''preparing'', ''ready'', ''served'', ''bill_requested'', ''paid'', ''cancelled''))',
    'CONSTRAINT "status IN (''draft'', ''sent'', ''kitchen_accepted'', ''preparing'', ''ready'', ''served'', ''bill_requested'', ''paid'', ''cancelled'')" CHECK (status = ''draft'' OR status = ''sent'' OR status = ''kitchen_accepted'' OR status = ''preparing'' OR status = ''ready'' OR status = ''served'' OR status = ''bill_requested'' OR status = ''paid'' OR status = ''cancelled'')')
  WHERE type = 'table' AND name = 'orders';
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (order_type IN (''dine_in'', ''takeaway'', ''delivery''))',
    'CONSTRAINT "order_type IN (''dine_in'', ''takeaway'', ''delivery'')" CHECK (order_type = ''dine_in'' OR order_type = ''takeaway'' OR order_type = ''delivery'')')
  WHERE type = 'table' AND name = 'orders';
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (order_channel IN (''sur_place'', ''telephone'', ''whatsapp'', ''facebook'', ''instagram'', ''autre''))',
    'CONSTRAINT "order_channel IN (''sur_place'', ''telephone'', ''whatsapp'', ''facebook'', ''instagram'', ''autre'')" CHECK (order_channel = ''sur_place'' OR order_channel = ''telephone'' OR order_channel = ''whatsapp'' OR order_channel = ''facebook'' OR order_channel = ''instagram'' OR order_channel = ''autre'')')
  WHERE type = 'table' AND name = 'orders';
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (status IN (''pending'', ''preparing'', ''ready'', ''served'', ''cancelled''))',
    'CONSTRAINT "status IN (''pending'', ''preparing'', ''ready'', ''served'', ''cancelled'')" CHECK (status = ''pending'' OR status = ''preparing'' OR status = ''ready'' OR status = ''served'' OR status = ''cancelled'')')
  WHERE type = 'table' AND name = 'order_items';
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (movement_type IN (''entree'', ''sortie'', ''ajustement'', ''perte''))',
    'CONSTRAINT "movement_type IN (''entree'', ''sortie'', ''ajustement'', ''perte'')" CHECK (movement_type = ''entree'' OR movement_type = ''sortie'' OR movement_type = ''ajustement'' OR movement_type = ''perte'')')
  WHERE type = 'table' AND name = 'stock_movements';
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (method IN (''especes'', ''mobile_money'', ''carte'', ''virement'', ''credit_client'', ''offert'', ''autre''))',
    'CONSTRAINT "method IN (''especes'', ''mobile_money'', ''carte'', ''virement'', ''credit_client'', ''offert'', ''autre'')" CHECK (method = ''especes'' OR method = ''mobile_money'' OR method = ''carte'' OR method = ''virement'' OR method = ''credit_client'' OR method = ''offert'' OR method = ''autre'')')
  WHERE type = 'table' AND name = 'payments';
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (status IN (''libre'', ''occupee'', ''reservee'', ''commande_en_cours'', ''en_preparation'', ''prete_a_servir'', ''addition_demandee'', ''paiement_en_attente'', ''a_nettoyer''))',
    'CONSTRAINT "status IN (''libre'', ''occupee'', ''reservee'', ''commande_en_cours'', ''en_preparation'', ''prete_a_servir'', ''addition_demandee'', ''paiement_en_attente'', ''a_nettoyer'')" CHECK (status = ''libre'' OR status = ''occupee'' OR status = ''reservee'' OR status = ''commande_en_cours'' OR status = ''en_preparation'' OR status = ''prete_a_servir'' OR status = ''addition_demandee'' OR status = ''paiement_en_attente'' OR status = ''a_nettoyer'')')
  WHERE type = 'table' AND name = 'restaurant_tables';
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (status IN (''active'', ''closed'', ''expired''))',
    'CONSTRAINT "status IN (''active'', ''closed'', ''expired'')" CHECK (status = ''active'' OR status = ''closed'' OR status = ''expired'')')
  WHERE type = 'table' AND name = 'table_sessions';
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (status IN (''active'', ''converted'', ''expired'', ''cancelled''))',
    'CONSTRAINT "status IN (''active'', ''converted'', ''expired'', ''cancelled'')" CHECK (status = ''active'' OR status = ''converted'' OR status = ''expired'' OR status = ''cancelled'')')
  WHERE type = 'table' AND name = 'kiosk_sessions';
UPDATE sqlite_schema SET sql = replace(sql, 'CHECK (status IN (''active'', ''converted'', ''expired'', ''cancelled''))',
    'CONSTRAINT "status IN (''active'', ''converted'', ''expired'', ''cancelled'')" CHECK (status = ''active'' OR status = ''converted'' OR status = ''expired'' OR status = ''cancelled'')')
  WHERE type = 'table' AND name = 'table_holds';
PRAGMA writable_schema = RESET;
